// The container on damaged and hostile files: opened for reading, for writing and to be
// salvaged, every folder listed, every inner file read, and repaired. Only the container's own
// exceptions may leave it, nothing may hang or grow without bound, and a repaired container
// opens again with every file readable.
//
// Input: a 32-bit little-endian length, that many bytes of container file, and the rest as the
// journal beside it (none when empty). With the length's top bit set, the checks of the journal's
// header and frames are computed afresh before it is written: its content then reaches the
// replay however it was mutated. The password "pw" opens encrypted seeds and their inner files.
#include "fuzz/support/FuzzTarget.h"

#include "db/storage/QSingleFileSystem.h"
#include "db/storage/QTblByteOrder.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quill::TQSingleFileSystem;

// A folder of this process for the files of one input; memory-backed when the system has one,
// so that flushes cost nothing.
const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string base = platform::DirectoryExists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string name = base + "/prv-container-fuzz-" + std::to_string(::getpid());
        platform::ForceDirectories(name);
        // Checking needs no storage device.
        quill::SetDefaultQSFSFlushPolicy(quill::TQSFSFlushPolicy::Never);
        return name;
    }();
    return folder;
}

void Clear()
{
    for (const auto& entry : platform::FindEntries(Folder(), "*", platform::fkFiles))
        platform::DeleteFile(Folder() + "/" + entry.Name);
}

// Seals a journal's header and frames with the checks its version asks for, in place.
void Seal(std::vector<uint8_t>& journal)
{
    constexpr size_t headerSize = quill::TQSFSJournal::HeaderSize;
    constexpr size_t frameSize = quill::TQSFSJournal::FrameHeaderSize;
    if (journal.size() < headerSize)
        return;
    const uint32_t version = quill::LoadLE32(journal.data() + 8);
    const auto check = [version](uint32_t crc, const uint8_t* bytes, size_t length) {
        return quill::TQSFSJournal::Check(version, crc, bytes, static_cast<int64_t>(length));
    };
    quill::StoreLE32(journal.data() + headerSize - 4, check(0, journal.data(), headerSize - 4));
    uint32_t chain = check(0, journal.data() + 16, 8);
    for (size_t at = headerSize; journal.size() - at >= frameSize;) {
        uint8_t* frame = journal.data() + at;
        const size_t length = quill::LoadLE32(frame + 24);
        if (journal.size() - at - frameSize < length)
            break;
        chain = check(check(chain, frame, frameSize - 4), frame + frameSize, length);
        quill::StoreLE32(frame + frameSize - 4, chain);
        at += frameSize + length;
    }
}

void Put(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Lists every folder and reads every inner file; answers whether every file that the password
// opens read whole.
bool ReadEverything(TQSingleFileSystem& fs)
{
    // "pw" is given with every open; a file with another password stays closed.
    fs.OnPassword = [](TQSingleFileSystem&, const std::string&, std::string&, bool& cancel) { cancel = true; };
    bool whole = true;
    std::vector<std::string> folders = {""};
    std::vector<char> buffer(1 << 16);
    for (size_t f = 0; f < folders.size() && f < 1000; ++f) {
        quill::TSearchRec rec;
        for (int32_t found = fs.FindFirst(folders[f] + "\\*.*", quill::faQSFSDirectory, rec); found == 0;
             found = fs.FindNext(rec)) {
            const std::string path = folders[f] + "\\" + rec.Name;
            if ((rec.Attr & quill::faQSFSDirectory) != 0) {
                folders.push_back(path);
                continue;
            }
            const int32_t handle = fs.FileOpen(path, 0x40, "pw", "", "");
            if (handle < 0) {
                // Only a password of its own keeps a file closed.
                whole = whole && !fs.DIRManager().CheckItemPassword(path, "pw");
                continue;
            }
            const int64_t size = fs.FileSeek(handle, 2, 0);
            fs.FileSeek(handle, 0, 0);
            int64_t done = 0;
            while (done < size) {
                const int64_t got = fs.FileRead(handle, buffer.data(), static_cast<int64_t>(buffer.size()));
                if (got <= 0)
                    break;
                done += got;
            }
            whole = whole && done == size;
            fs.FileClose(handle);
        }
        fs.FindClose(rec);
    }
    return whole;
}

} // namespace

PRV_FUZZ_TARGET(Container)
{
    if (size < 4)
        return 0;
    const uint32_t length = quill::LoadLE32(data);
    const bool seal = (length & 0x80000000u) != 0;
    const size_t containerSize = std::min<size_t>(length & 0x7FFFFFFFu, size - 4);
    Clear();
    const std::string name = Folder() + "/c.qdb";
    Put(name, data + 4, containerSize);
    if (size - 4 > containerSize) {
        std::vector<uint8_t> journal(data + 4 + containerSize, data + size);
        if (seal)
            Seal(journal);
        Put(quill::TPageFileManager::JournalName(name), journal.data(), journal.size());
    }

    try {
        TQSingleFileSystem fs(name, 0x40, false, "pw", "", "", 4096, 8);
        ReadEverything(fs);
    } catch (const platform::Exception&) {
    }
    try {
        TQSingleFileSystem fs(name, 0x22, false, "pw", "", "", 4096, 8);
        ReadEverything(fs);
        const int32_t handle = fs.FileOpen("\\fuzz.dat", 0xFFFF, "", "", "");
        fs.FileWrite(handle, data, static_cast<int64_t>(std::min<size_t>(size, 5000)));
        fs.FileClose(handle);
        fs.DeleteFile("\\fuzz.dat");
    } catch (const platform::Exception&) {
    }
    bool repaired = false;
    try {
        auto fs = TQSingleFileSystem::OpenForRepair(name, "pw");
        ReadEverything(*fs);
        std::string log;
        repaired = fs->RepairFile(log, size % 2 == 0);
    } catch (const platform::Exception&) {
    }
    if (repaired) {
        // What a repair leaves is whole.
        TQSingleFileSystem fs(name, 0x40, false, "pw", "", "", 4096, 8);
        PRV_FUZZ_CHECK(ReadEverything(fs));
    }
    return 0;
}
