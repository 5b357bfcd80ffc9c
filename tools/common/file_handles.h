// Files and folders held open by the programs: a folder whose entries are made, renamed and removed
// through its handle, whatever its name leads to later, and a file held so that its identity stays its
// own. Natively through openat and renameat, on Windows through the same calls relative to the
// folder's handle.
#pragma once

#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/common/files.h"

namespace yptool {

enum class EntryKind { missing, file, link, folder, other, unreadable };

// A folder's entry as it is, a link not followed.
struct EntryFacts {
    EntryKind kind = EntryKind::missing;
    FileIdentity identity;  // unless missing or unreadable
};

class Folder {
public:
    Folder() = default;  // holds nothing
    // Fails with one line when the name leads to no folder.
    static Expected<Folder> open(const std::string& name);
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    bool held() const;
    FileIdentity identity() const;
    EntryFacts entry(const std::string& leaf) const;
    std::vector<std::string> names() const;  // its entries' names, "." and ".." left out

    // Makes the new file `leaf` (failing if the name is taken) holding `bytes`, flushed to the disk, and
    // gives its identity. On failure nothing of it stays.
    Expected<FileIdentity> writeNew(const std::string& leaf, const std::string& bytes) const;
    Expected<void> link(const std::string& from, const std::string& to) const;    // a second name; `to` must be free
    Expected<void> rename(const std::string& from, const std::string& to) const;  // replaces `to`
    Expected<void> remove(const std::string& leaf) const;                         // a file or a link

    // An entry's name in the system's own form, made beforehand, so that removing the entry takes no
    // memory: for the last steps of a write, which must not fail halfway for want of memory.
    class Prepared {
    public:
        Prepared() = default;
        bool empty() const { return name.empty(); }

    private:
        friend class Folder;
#if defined(_WIN32)
        std::wstring name;
#else
        std::string name;
#endif
    };
    Prepared prepare(const std::string& leaf) const;
    void removeQuietly(const Prepared& leaf) const noexcept;

private:
#if defined(_WIN32)
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

// A file held open: its identity cannot pass to another file while it is held.
class HeldFile {
public:
    HeldFile() = default;  // holds nothing
    static Expected<HeldFile> open(const std::string& name);
    static Expected<HeldFile> runningProgram();  // the file this process was started from
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    bool held() const;
    const FileIdentity& identity() const { return id; }

private:
    FileIdentity id;
#if defined(_WIN32)
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

}  // namespace yptool
