// The PC speaker: the beep, and its silence at the end.
#pragma once

void Beep();
// A tone still sounding stops: the console's end step, should the end come
// while the beep sounds.
void SilenceSpeaker();
