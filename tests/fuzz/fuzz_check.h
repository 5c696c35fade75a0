#pragma once
// A broken rule ends the fuzzer's run with the input that broke it.

#include <cstdio>
#include <cstdlib>

#define REQUIRE(cond, what)                                                                                  \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "broken: %s (%s)\n", what, #cond);                                          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
