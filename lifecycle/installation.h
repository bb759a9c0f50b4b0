// Installation and residency: the hot key, the memory given back, the sign-on
// banner, then the loop of sleeps and activations until the user removes the
// program.
#pragma once

[[noreturn]] void InstallAndServe();
