// The dataset framework's in-memory test dataset, for the station's tests that move rows into
// files.
#include "tests/platform/db/MemDataSet_fixture.cpp"
