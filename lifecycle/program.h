// The program's entry on both machines: services, start-up, then the
// resident loop or one foreground activation, and the end.
#pragma once

[[noreturn]] void RunProgram();
