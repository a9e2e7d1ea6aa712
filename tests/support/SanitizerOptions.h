#pragma once
// The sanitizer runtime's defaults for the test executables; included once, by the entry point
// of each.
//
// The leak check at the end of a run does not walk the dynamic TLS blocks that the runtime
// records through __tls_get_addr: with this C library it now and then takes such a block for
// one of an older layout and reads outside it, and the check ends the run with a crash of its
// own after every test has passed (which block, and whether at all, changes with the layout of
// the executable). Objects that only dynamic TLS points to are then not counted as reachable.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
