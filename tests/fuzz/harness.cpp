// One libFuzzer program per entry function of fuzz_targets.h: CMake names the function in
// CORVELLE_FUZZ_ENTRY for each harness.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CORVELLE_FUZZ_ENTRY(data, size);
    return 0;
}
