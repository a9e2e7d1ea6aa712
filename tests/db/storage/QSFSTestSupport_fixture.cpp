/*
 * Implements the container test helpers. CheckContainer claims every page named by the free-space
 * maps, the directory and each live item's page maps in one page-to-owner map, so double use,
 * out-of-range pages and pages marked free all come back as text lines. ReadInner and WriteInner
 * move whole inner files through handle calls, and ReadAll and ReadTree build path-to-content
 * models from the directory. NextCrashOp draws a random step from a model and ApplyToModel replays
 * it on the model. ApplyToContainer performs the step on the container and updates the model only
 * after calls that succeed, so container and model stay comparable.
 */
#include "tests/db/storage/QSFSTestSupport.h"

#include "tests/db/storage/CryptoTestHelpers.h"

#include <set>
#include <vector>

using namespace quill;

namespace qsfstest {

std::string CheckContainer(TQSingleFileSystem& fs)
{
    std::string faults;
    TPageFileManager& pages = fs.PageManager();
    TFreeSpaceManager& freeSpace = fs.FreeSpaceManager();
    TDIRManager& dir = fs.DIRManager();
    const TQSFSHeader& header = pages.Header();
    const int32_t total = header.TotalPages();
    std::map<int32_t, std::string> owner;
    // Page 0 and pages at or past TotalPages are refused. The first owner of a page is kept, a
    // second claim names both owners, and an owned page must not be marked free.
    auto claim = [&](int32_t page, const std::string& who) {
        if (page <= 0 || page >= total) {
            faults += who + " names page " + std::to_string(page) + " outside the container\n";
            return;
        }
        auto [it, fresh] = owner.emplace(page, who);
        if (!fresh)
            faults += "page " + std::to_string(page) + " belongs to " + it->second + " and " + who + "\n";
        if (freeSpace.PageFree(page))
            faults += "page " + std::to_string(page) + " of " + who + " is marked free\n";
    };
    for (int32_t i = 0; i < freeSpace.PFSPages().Count(); ++i)
        claim(freeSpace.PFSPages()[i], "PFS");
    for (int32_t i = 0; i < freeSpace.GAMPages().Count(); ++i) {
        claim(freeSpace.GAMPages()[i], "GAM");
        // Each GAM page is followed by its SGAM page, so both are claimed.
        claim(freeSpace.GAMPages()[i] + 1, "SGAM");
    }
    const TIntegerArray& dirPages = dir.DirPages();
    if (dirPages.Count() != header.DirPageCount())
        faults += "directory page list and header disagree\n";
    // The slot count is widened to 64 bits before it is multiplied.
    if (static_cast<int64_t>(dirPages.Count()) * dir.ItemsPerPage() < header.DirItemCount())
        faults += "more items than directory slots\n";
    for (int32_t i = 0; i < dirPages.Count(); ++i)
        claim(dirPages[i], "directory");

    const TDIRArray& items = dir.Items();
    std::set<std::pair<int32_t, std::string>> names;
    TPageRecord page;
    InitPageRecord(page, pages.PageDataSize());
    for (int32_t no = 0; no < items.ItemCount(); ++no) {
        const TDIRItem& item = items.ReadItem(no);
        if (item.Deleted)
            continue;
        const std::string who = "item " + std::to_string(no) + " \"" + item.Name + "\"";
        // A ParentID of -1 means the root; any other value must name a live item that is a folder.
        if (item.ParentID != -1
            && (item.ParentID < 0 || item.ParentID >= items.ItemCount()
                || items.ReadItem(item.ParentID).Deleted || !items.ReadItem(item.ParentID).IsDirectory))
            faults += who + " has no folder\n";
        // Names are compared in upper case within a folder, so "a.txt" and "A.TXT" under the same
        // parent collide.
        std::string upper = item.Name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!names.emplace(item.ParentID, upper).second)
            faults += who + " shares its name with another item of its folder\n";
        // Folders and files without a map have no pages to check, but a file without a map must
        // have size 0.
        if (item.IsDirectory || item.FirstMapPageNo == -1) {
            if (item.Size != 0 && !item.IsDirectory)
                faults += who + " has a size but no map\n";
            continue;
        }
        TIntegerArray* maps = nullptr;
        TIntegerArray* data = nullptr;
        try {
            // The caches are cleared so the maps are read again from their pages rather than from
            // memory.
            fs.PageMapManager().ClearCaches();
            fs.PageMapManager().GetMaps(item, maps, data);
        } catch (const std::exception& e) {
            faults += who + ": " + e.what() + "\n";
            continue;
        }
        // The number of data pages must equal what PagesForSize gives for the item's recorded
        // size.
        const int32_t n = fs.PageMapManager().PagesForSize(item.Size);
        if (data->Count() != n)
            faults += who + " lists " + std::to_string(data->Count()) + " data pages for " + std::to_string(n)
                + "\n";
        for (int32_t i = 0; i < maps->Count(); ++i)
            claim((*maps)[i], who + " map");
        for (int32_t i = 0; i < data->Count(); ++i) {
            claim((*data)[i], who + " data");
            // Each data page must also read back; a failure is reported with the manager's
            // LastError.
            if (!pages.ReadPage(page, (*data)[i], true, {}, pages.PageDataSize(), ptData))
                faults += who + " data page " + std::to_string((*data)[i]) + " fails with "
                    + std::to_string(pages.LastError()) + "\n";
        }
    }
    for (int32_t j = 0; j < freeSpace.ExtentCount(); ++j) {
        if (freeSpace.ExtentFree(j) && freeSpace.ExtentMixed(j))
            faults += "extent " + std::to_string(j) + " is free and mixed\n";
        if (!freeSpace.ExtentFree(j))
            continue;
        // Extent j covers pages j * PagesPerExtent + 1 through (j + 1) * PagesPerExtent, so with 8
        // pages per extent, extent 1 is pages 9..16.
        for (int32_t p = j * pages.PagesPerExtent() + 1; p <= (j + 1) * pages.PagesPerExtent(); ++p)
            if (!freeSpace.PageFree(p))
                faults
                    += "extent " + std::to_string(j) + " is free but page " + std::to_string(p) + " is not\n";
    }
    return faults;
}

std::string ReadInner(TQSingleFileSystem& fs, const std::string& path, const std::string& password)
{
    const int32_t handle = fs.FileOpen(path, 0x40, password, {}, {});
    if (handle < 0)
        return "<missing>";
    // The size comes from seeking with origin 2 and offset 0; the handle is then moved back to the
    // start. A short read returns a marker with LastError instead of the content.
    const int64_t size = fs.FileSeek(handle, 2, 0);
    fs.FileSeek(handle, 0, 0);
    std::string content(static_cast<size_t>(size), '\0');
    const int64_t got = fs.FileRead(handle, content.data(), size);
    fs.FileClose(handle);
    if (got != size)
        return "<read failed " + std::to_string(fs.LastError()) + ">";
    return content;
}

void WriteInner(
    TQSingleFileSystem& fs, const std::string& path, const std::string& content, const std::string& password)
{
    // Opens with mode 0xFFFF, as ApplyToContainer does for creates. It throws on a failed open or
    // a short write, so callers need no return value.
    const int32_t handle = fs.FileOpen(path, 0xFFFF, password, {}, {});
    if (handle < 0)
        throw std::runtime_error("cannot create " + path);
    const int64_t written = fs.FileWrite(handle, content.data(), static_cast<int64_t>(content.size()));
    fs.FileClose(handle);
    if (written != static_cast<int64_t>(content.size()))
        throw std::runtime_error("cannot write " + path);
}

std::string PasswordOf(const std::string& path)
{
    // Only the name after the last backslash or slash is compared. For "\D1\own3" it starts after
    // the last backslash and yields "own"; without a separator it compares from the start.
    const size_t at = path.find_last_of("\\/");
    return path.compare(at == std::string::npos ? 0 : at + 1, 3, "own") == 0 ? "own" : "";
}

TModel ReadAll(TQSingleFileSystem& fs)
{
    TModel files;
    TDIRManager& dir = fs.DIRManager();
    // Every directory slot is visited; deleted items and folders are skipped, and each file is
    // read with the password PasswordOf gives it.
    for (int32_t no = 0; no < dir.ItemCount(); ++no) {
        const TDIRItem item = dir.ReadItem(no);
        if (item.Deleted || item.IsDirectory)
            continue;
        const std::string path = dir.GetFullPath(no);
        files[path] = ReadInner(fs, path, PasswordOf(path));
    }
    return files;
}

TModel ReadTree(TQSingleFileSystem& fs)
{
    // Folders are added on top of the files with the "<folder>" marker.
    TModel seen = ReadAll(fs);
    TDIRManager& d = fs.DIRManager();
    for (int32_t no = 0; no < d.ItemCount(); ++no) {
        const TDIRItem item = d.ReadItem(no);
        if (!item.Deleted && item.IsDirectory)
            seen[d.GetFullPath(no)] = "<folder>";
    }
    return seen;
}

namespace {

std::string NewPath(std::mt19937& rng, const TModel& model)
{
    // The folder is the root, D1 or D2 and the name is "f" plus a number below 100000. Paths
    // already in the model are drawn again.
    static const char* const folders[] = {"", "\\D1", "\\D2"};
    for (;;) {
        const std::string path = std::string(folders[rng() % 3]) + "\\f" + std::to_string(rng() % 100000);
        if (model.count(path) == 0)
            return path;
    }
}

} // namespace

TCrashOp NextCrashOp(std::mt19937& rng, const TModel& model)
{
    TCrashOp op;
    // pick decides the kind: below 20 create (also whenever there are fewer than 3 files), 20..54
    // write, 55..74 size change, 75..87 rename, 88..99 delete. Files with their own password get a
    // write instead of a rename or delete.
    const unsigned pick = rng() % 100;
    std::vector<std::string> files;
    for (const auto& [path, content] : model)
        if (content != "<folder>")
            files.push_back(path);
    if (files.size() < 3 || pick < 20) {
        op.Kind = okCreate;
        op.Path = NewPath(rng, model);
        op.Data = RandomBytes(rng, rng() % 3000);
        return op;
    }
    op.Path = files[rng() % files.size()];
    const auto size = static_cast<int64_t>(model.at(op.Path).size());
    if (pick < 55 || (pick >= 75 && !PasswordOf(op.Path).empty())) {
        op.Kind = okWrite;
        // The offset runs up to size + 599, so a write can start past the end and leave a gap.
        op.Offset = static_cast<int64_t>(rng() % static_cast<unsigned>(size + 600));
        op.Data = RandomBytes(rng, 1 + rng() % 2500);
    } else if (pick < 75) {
        op.Kind = okSetSize;
        // The new size runs from 0 to 2 * size + 99, so it can shrink or grow the file.
        op.Offset = static_cast<int64_t>(rng() % static_cast<unsigned>(2 * size + 100));
    } else if (pick < 88) {
        op.Kind = okRename;
        op.Target = NewPath(rng, model);
    } else {
        op.Kind = okDelete;
    }
    return op;
}

void ApplyToModel(TModel& model, const TCrashOp& op)
{
    switch (op.Kind) {
    case okCreate:
        model[op.Path] = op.Data;
        break;
    case okWrite: {
        std::string& content = model[op.Path];
        // A gap and any extension are filled with zero bytes. A 10-byte file written with 5 bytes
        // at offset 20 grows to 25 bytes, and bytes 10..19 are zero.
        if (content.size() < op.Offset + op.Data.size())
            content.resize(op.Offset + op.Data.size(), '\0');
        content.replace(static_cast<size_t>(op.Offset), op.Data.size(), op.Data);
        break;
    }
    case okSetSize:
        model[op.Path].resize(static_cast<size_t>(op.Offset), '\0');
        break;
    case okRename:
        model[op.Target] = model[op.Path];
        model.erase(op.Path);
        break;
    case okDelete:
        model.erase(op.Path);
        break;
    }
}

bool ApplyToContainer(TQSingleFileSystem& fs, const TCrashOp& op, TModel* model, const std::function<void()>& changed)
{
    // The model and changed() move only when a model was passed; changed() runs after each model
    // step.
    auto follow = [&](const TCrashOp& step) {
        if (model != nullptr) {
            ApplyToModel(*model, step);
            if (changed)
                changed();
        }
    };
    // A rename or delete is one call, and the model follows only when it succeeds.
    if (op.Kind == okRename || op.Kind == okDelete) {
        if (!(op.Kind == okRename ? fs.RenameFile(op.Path, op.Target) : fs.DeleteFile(op.Path)))
            return false;
        follow(op);
        return true;
    }
    const std::string password = PasswordOf(op.Path);
    // Creates use mode 0xFFFF and other steps 0x22, with the password PasswordOf gives the path.
    const int32_t h = fs.FileOpen(op.Path, op.Kind == okCreate ? 0xFFFF : 0x22, password, {}, {});
    if (h < 0)
        return false;
    bool done = true;
    // Once a create's open succeeds, the model first records an empty file, so the state before
    // the data arrives is a separate step.
    if (op.Kind == okCreate) {
        TCrashOp created = op;
        created.Data.clear();
        follow(created);
    }
    if (op.Kind == okSetSize) {
        // A size change succeeds only when FileSetSize returns exactly the requested size.
        done = fs.FileSetSize(h, op.Offset) == op.Offset;
    } else if (!op.Data.empty()) {
        fs.FileSeek(h, 0, op.Offset);
        done = fs.FileWrite(h, op.Data.data(), static_cast<int64_t>(op.Data.size()))
            == static_cast<int64_t>(op.Data.size());
    }
    // A create without data was already followed as an empty file. Any other step follows only
    // when its write or size change succeeded, and before the handle is closed.
    if (done && (op.Kind != okCreate || !op.Data.empty()))
        follow(op);
    fs.FileClose(h);
    return done;
}

std::string RandomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string ErrorOf(const std::function<void()>& action)
{
    return cryptotest::MessageOf(action);
}

} // namespace qsfstest
