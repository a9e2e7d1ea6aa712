#pragma once
// Where a seek counts from; shared by streams and file handles.

namespace platform {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

} // namespace platform
