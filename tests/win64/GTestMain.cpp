// The tests' main under Windows: GoogleTest's own, with its standard output
// in binary mode, so the test list that ctest reads has plain "\n" line ends.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
