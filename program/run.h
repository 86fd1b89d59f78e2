// One run of diduze digits [method] [base], as the entry point makes it; returns the exit status.
#pragma once

int rundiduze(int argc, const char* const* argv);
