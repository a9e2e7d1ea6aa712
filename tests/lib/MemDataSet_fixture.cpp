// The dataset framework's in-memory test dataset, built into the library tests as well: they
// move rows of real datasets to and from files.
#include "tests/platform/db/MemDataSet_fixture.cpp"
