/*
 * Holds folders and files open by handle and works on a folder's entries by their names within it.
 * Because each operation starts from the held handle and not from a path, renaming the folder or
 * putting another in its place does not redirect later steps. A Folder is opened first, and its
 * methods then look at, list, write, link, rename or remove entries. File identities, made of the
 * volume and the file's number on it, tell whether two names lead to the same file. The Windows
 * half and the POSIX half implement the same methods.
 */
#include "tools/common/file_handles.h"

#include <cerrno>
#include <memory>
#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <cstring>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace yptool {

#if defined(_WIN32)

namespace {

// A handle opened relative to a folder's handle (what openat does natively), by the system's own calls
// beneath the Win32 ones, which take names relative to a folder's handle. Closed with the object.
class NtHandle {
public:
    NtHandle() = default;
    explicit NtHandle(HANDLE handle) : handle(handle) {}
    // The source is left null, so only one object closes the handle.
    NtHandle(NtHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    NtHandle& operator=(NtHandle&& other) noexcept {
        // After the swap the other object holds the old handle and closes it when it is destroyed.
        // For the temporary in openIn that is at the end of the statement.
        std::swap(handle, other.handle);
        return *this;
    }
    ~NtHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
    HANDLE get() const { return handle; }

private:
    HANDLE handle = nullptr;
};

// The native calls report an NTSTATUS; it is translated to a Win32 code so that both kinds of call
// get their words from one place.
std::string statusError(NTSTATUS status) { return windowsError(RtlNtStatusToDosError(status)); }

// Both codes mean that nothing is there. Other errors, such as denied access, must not be taken
// for a missing entry.
bool notFound(NTSTATUS status) {
    const ULONG code = RtlNtStatusToDosError(status);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Opens `name` in the folder `root`; the status, and the handle in `opened`.
NTSTATUS openIn(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options, NtHandle& opened) {
    // The length below is a 16-bit count of bytes, at most 65535. 32000 characters make 64000
    // bytes and fit, while 33000 would wrap round to a shorter name. An empty name would mean the
    // root folder itself.
    if (name.empty() || name.size() > 32000) return NTSTATUS(0xC0000033L);  // STATUS_OBJECT_NAME_INVALID
    UNICODE_STRING text;
    // The native call takes a pointer and a length and only reads the name, so the const can be
    // cast away. The string must outlive the call, which it does as the caller's argument.
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = USHORT(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // Synchronous handles need the SYNCHRONIZE right, so it is added to whatever the caller asks
    // for. FILE_OPEN_REPARSE_POINT opens a link itself instead of its target, so that removing or
    // renaming a link does not touch the file it leads to. All sharing is allowed, to keep other
    // programs working with the file.
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    // On failure the caller's handle stays as it was.
    if (NT_SUCCESS(status)) opened = NtHandle(handle);
    return status;
}

bool identityOf(HANDLE handle, FileIdentity& identity, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    // The file's number comes in two 32-bit halves: high 1 and low 2 give 0x100000002. On failure
    // neither output is changed.
    identity = {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    attributes = info.dwFileAttributes;
    return true;
}

// Gives the entry `file` the name `to` in the folder `root`: a rename, or with `link` a second name.
Expected<void> nameIn(HANDLE file, HANDLE root, const std::string& to, bool replace, bool link) {
    const std::wstring name = wideName(to);
    // The structure ends in an array of one character, and the name runs on past it, so the buffer
    // has room for the structure and the whole name. The length field counts bytes, not
    // characters: a name of 5 gives 10.
    std::string buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    // The new name is resolved in the same held folder, so the entry cannot end up elsewhere if
    // the folder's path has changed.
    info->RootDirectory = root;
    info->FileNameLength = ULONG(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file, &io, info, ULONG(buffer.size()),
                                                 link ? FileLinkInformation : FileRenameInformation);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    return {};
}

// Marks the file for deletion through its handle, which must have been opened with DELETE. The
// name can remain until the handles to the file are closed, so callers let go of theirs soon
// after.
Expected<void> deleteOpened(HANDLE file) {
    FILE_DISPOSITION_INFORMATION info{};
    info.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file, &io, &info, sizeof info, FileDispositionInformation);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    return {};
}

}  // namespace

Expected<Folder> Folder::open(const std::string& name) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. A link to a folder is
    // followed here, unlike the entries opened by openIn.
    const HANDLE handle = CreateFileW(wideName(name).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failure{windowsError(GetLastError())};
    Folder folder;
    // The object takes the handle before the check below, so the early return closes it. The check
    // is needed because the same call also opens ordinary files.
    folder.handle = handle;
    FileIdentity ignored;
    DWORD attributes = 0;
    if (!identityOf(handle, ignored, attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Failure{"not a folder"};
    return folder;
}

// The moved-from folder is left null: held() is then false, and its destructor closes nothing.
Folder::Folder(Folder&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
Folder& Folder::operator=(Folder&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
}
Folder::~Folder() {
    if (handle != nullptr) CloseHandle(handle);
}
bool Folder::held() const { return handle != nullptr; }

// If the facts cannot be read, the identity comes back as it was default-made.
FileIdentity Folder::identity() const {
    FileIdentity identity;
    DWORD attributes = 0;
    identityOf(handle, identity, attributes);
    return identity;
}

// Asks only for the right to read attributes, so an entry whose contents may not be read can still
// be classified. The kind is missing only when the system says so; any other failure to open gives
// unreadable.
EntryFacts Folder::entry(const std::string& leaf) const {
    EntryFacts facts;
    NtHandle opened;
    const NTSTATUS status = openIn(handle, wideName(leaf), FILE_READ_ATTRIBUTES, FILE_OPEN, 0, opened);
    if (!NT_SUCCESS(status)) {
        facts.kind = notFound(status) ? EntryKind::missing : EntryKind::unreadable;
        return facts;
    }
    DWORD attributes = 0;
    // A name can also open something that is not on a disk, such as a device or a pipe, and that
    // has no usable identity.
    if (GetFileType(opened.get()) != FILE_TYPE_DISK || !identityOf(opened.get(), facts.identity, attributes)) {
        facts.kind = EntryKind::other;
    } else {
        // The link test must come first: a junction or a symbolic link to a folder carries both
        // attributes and would otherwise pass for a folder.
        facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::link
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::folder
                                                                       : EntryKind::file;
    }
    return facts;
}

// The search functions take a path, so the folder's present one is asked from the handle. An empty
// list can mean an empty folder or a failed listing.
std::vector<std::string> Folder::names() const {
    std::vector<std::string> found;
    std::wstring path(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    // A length that reaches the buffer's size is the room that would have been needed, not a path
    // that was written.
    if (length == 0 || length >= path.size()) return found;
    path.resize(length);
    WIN32_FIND_DATAW entry;
    struct Search {  // closed however the listing ends
        HANDLE handle;
        ~Search() {
            if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
        }
    } const search{FindFirstFileW((path + L"\\*").c_str(), &entry)};
    if (search.handle == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = utf8FromWide(entry.cFileName, wcslen(entry.cFileName));
        if (name != "." && name != "..") found.push_back(name);
    } while (FindNextFileW(search.handle, &entry));
    return found;
}

// Creates the file, writes it all, flushes it and gives its identity. FILE_CREATE fails when the
// name exists, so no file is overwritten. The handle is opened with DELETE as well, so that a
// failure can remove the partial file through the same handle and cannot hit another file of that
// name.
Expected<FileIdentity> Folder::writeNew(const std::string& leaf, const std::string& bytes) const {
    NtHandle file;
    const NTSTATUS status = openIn(handle, wideName(leaf), GENERIC_WRITE | DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    // The code comes in as an argument, read before the deletion makes calls that could replace
    // the last error.
    const auto fail = [&](DWORD code) -> Expected<FileIdentity> {
        deleteOpened(file.get());
        return Failure{windowsError(code)};
    };
    for (size_t at = 0; at < bytes.size();) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so the bytes go out in pieces of at most 16 MiB: 40 MiB are
        // written as 16, 16 and 8.
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - at, 1u << 24));
        if (!WriteFile(file.get(), bytes.data() + at, chunk, &written, nullptr)) return fail(GetLastError());
        // A success that wrote nothing would repeat forever, so it counts as a fault.
        if (written == 0) return fail(ERROR_WRITE_FAULT);
        at += written;
    }
    // Writing alone may leave the bytes in the system's cache. The flush brings out errors that
    // appear only when they reach the disk, while the file can still be removed.
    if (!FlushFileBuffers(file.get())) return fail(GetLastError());
    FileIdentity identity;
    DWORD attributes = 0;
    if (!identityOf(file.get(), identity, attributes)) return fail(GetLastError());
    return identity;
}

// Gives the file a second name. Replacing is off, so an existing `to` is a failure, where rename
// would overwrite it. Folders are refused.
Expected<void> Folder::link(const std::string& from, const std::string& to) const {
    NtHandle file;
    const NTSTATUS status = openIn(handle, wideName(from), FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    return nameIn(file.get(), handle, to, false, true);
}

Expected<void> Folder::rename(const std::string& from, const std::string& to) const {
    NtHandle file;
    const NTSTATUS status = openIn(handle, wideName(from), DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    // Replacing is on: a file already called `to` gives way to the renamed one.
    return nameIn(file.get(), handle, to, true, false);
}

Expected<void> Folder::remove(const std::string& leaf) const {
    NtHandle file;
    // If the name is a link, the link is removed and not its target. A folder fails at the
    // opening.
    const NTSTATUS status = openIn(handle, wideName(leaf), DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (!NT_SUCCESS(status)) return Failure{statusError(status)};
    return deleteOpened(file.get());
}

// Converts the name ahead of time, because the conversion allocates memory and may fail.
// removeQuietly can then work from the stored name at a moment when nothing may throw.
Folder::Prepared Folder::prepare(const std::string& leaf) const {
    Prepared prepared;
    prepared.name = wideName(leaf);
    return prepared;
}

// Removes the file and ignores every failure. The deletion is written out here instead of calling
// deleteOpened, whose error text would need memory, and an exception leaving a noexcept method
// ends the program.
void Folder::removeQuietly(const Prepared& leaf) const noexcept {
    NtHandle file;
    if (!NT_SUCCESS(openIn(handle, leaf.name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file))) return;
    FILE_DISPOSITION_INFORMATION info{};
    info.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io{};
    NtSetInformationFile(file.get(), &io, &info, sizeof info, FileDispositionInformation);
}

namespace {

// Links are followed, so the identity is that of the file behind the name. The handle is stored
// before the identity is read; if that fails, the caller's HeldFile already owns it and closes it.
Expected<void> holdFile(const std::wstring& name, void*& held, FileIdentity& identity) {
    const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failure{windowsError(GetLastError())};
    held = handle;
    DWORD attributes = 0;
    if (!identityOf(handle, identity, attributes)) return Failure{windowsError(GetLastError())};
    return {};
}

}  // namespace

Expected<HeldFile> HeldFile::open(const std::string& name) {
    HeldFile held;
    if (const Expected<void> opened = holdFile(wideName(name), held.handle, held.id); !opened) return opened.failure();
    return held;
}

Expected<HeldFile> HeldFile::runningProgram() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // When the buffer is too small the path is cut off and the buffer's size is returned, so a
    // length that reaches it is refused like 0.
    if (length == 0 || length >= path.size()) return Failure{windowsError(GetLastError())};
    path.resize(length);
    HeldFile held;
    if (const Expected<void> opened = holdFile(path, held.handle, held.id); !opened) return opened.failure();
    return held;
}

// The identity is copied and stays readable in the old object, but only the new one holds the
// handle.
HeldFile::HeldFile(HeldFile&& other) noexcept : id(other.id), handle(std::exchange(other.handle, nullptr)) {}
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    std::swap(id, other.id);
    std::swap(handle, other.handle);
    return *this;
}
HeldFile::~HeldFile() {
    if (handle != nullptr) CloseHandle(handle);
}
bool HeldFile::held() const { return handle != nullptr; }

#else

namespace {

// The device and inode numbers together name one file; an inode number alone may occur again on
// another file system.
FileIdentity identityOf(const struct stat& info) { return {uint64_t(info.st_dev), uint64_t(info.st_ino)}; }

}  // namespace

Expected<Folder> Folder::open(const std::string& name) {
    // O_DIRECTORY makes the open itself fail on anything but a folder, so no later check is
    // needed. O_CLOEXEC keeps the descriptor from programs started later.
    const int opened = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return Failure{systemError(errno)};
    Folder folder;
    folder.fd = opened;
    return folder;
}

// The empty state is -1 and not 0, since 0 is a valid descriptor.
Folder::Folder(Folder&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
Folder& Folder::operator=(Folder&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
}
Folder::~Folder() {
    if (fd >= 0) close(fd);
}
bool Folder::held() const { return fd >= 0; }

FileIdentity Folder::identity() const {
    struct stat info {};
    return fstat(fd, &info) == 0 ? identityOf(info) : FileIdentity{};
}

EntryFacts Folder::entry(const std::string& leaf) const {
    EntryFacts facts;
    struct stat info {};
    // Without following links, a link whose target is gone is reported as a link and not as
    // missing.
    if (fstatat(fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        facts.kind = errno == ENOENT || errno == ENOTDIR ? EntryKind::missing : EntryKind::unreadable;
        return facts;
    }
    facts.identity = identityOf(info);
    facts.kind = S_ISREG(info.st_mode)   ? EntryKind::file
                 : S_ISLNK(info.st_mode) ? EntryKind::link
                 : S_ISDIR(info.st_mode) ? EntryKind::folder
                                         : EntryKind::other;
    return facts;
}

std::vector<std::string> Folder::names() const {
    std::vector<std::string> found;
    // The listing gets a descriptor of its own, because closedir closes the one it was given.
    // Opening "." anew, where dup would share the read position, makes each listing start at the
    // first entry.
    const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(copy >= 0 ? fdopendir(copy) : nullptr, closedir);
    if (listing == nullptr) {
        // When fdopendir fails it has not taken the descriptor over, so it must be closed here.
        // The unique_ptr calls closedir only when it is not null.
        if (copy >= 0) close(copy);
        return found;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(name);
    }
    return found;
}

Expected<FileIdentity> Folder::writeNew(const std::string& leaf, const std::string& bytes) const {
    // O_EXCL refuses a name that exists, even a dangling link. The mode 0666 is reduced by the
    // process's umask.
    const int file = openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) return Failure{systemError(errno)};
    // The callers read errno before close and unlinkat can change it. This must run only while the
    // file is open, as it closes the descriptor.
    const auto fail = [&](int code) -> Expected<FileIdentity> {
        close(file);
        unlinkat(fd, leaf.c_str(), 0);
        return Failure{systemError(code)};
    };
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t written = write(file, bytes.data() + at, bytes.size() - at);
        // A signal before the first byte is no error, so the write is tried again. A short write
        // moves `at` on, and the loop sends the rest; a write of 0 becomes EIO, so that it cannot
        // repeat forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(written < 0 ? errno : EIO);
        at += size_t(written);
    }
    if (fsync(file) != 0) return fail(errno);
    struct stat info {};
    if (fstat(file, &info) != 0) return fail(errno);
    // close can still report a write error, so its result counts. The descriptor must not be
    // closed a second time, as its number may already belong to another file; that is why fail is
    // not used here.
    if (close(file) != 0) {
        const int code = errno;
        unlinkat(fd, leaf.c_str(), 0);
        return Failure{systemError(code)};
    }
    return identityOf(info);
}

Expected<void> Folder::link(const std::string& from, const std::string& to) const {
    // With flags 0 a symbolic link is linked itself and not followed. An existing `to` is an
    // error.
    if (linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return Failure{systemError(errno)};
    return {};
}

Expected<void> Folder::rename(const std::string& from, const std::string& to) const {
    // An existing file called `to` is replaced in one step, so the name is there throughout.
    if (renameat(fd, from.c_str(), fd, to.c_str()) != 0) return Failure{systemError(errno)};
    return {};
}

Expected<void> Folder::remove(const std::string& leaf) const {
    // Flags 0 remove files and links but not folders, which would need AT_REMOVEDIR.
    if (unlinkat(fd, leaf.c_str(), 0) != 0) return Failure{systemError(errno)};
    return {};
}

Folder::Prepared Folder::prepare(const std::string& leaf) const {
    Prepared prepared;
    prepared.name = leaf;
    return prepared;
}

// The name was copied by prepare, so nothing is allocated here, and the result of the call is
// ignored.
void Folder::removeQuietly(const Prepared& leaf) const noexcept { unlinkat(fd, leaf.name.c_str(), 0); }

namespace {

// O_PATH: the file is held without being opened for reading, so a FIFO or a device is never touched.
Expected<void> holdFile(const char* name, int& fd, FileIdentity& identity) {
    // The descriptor goes straight into the caller's object, which closes it if the identity
    // cannot be read. Links are followed.
    fd = ::open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) return Failure{systemError(errno)};
    struct stat info {};
    if (fstat(fd, &info) != 0) return Failure{systemError(errno)};
    identity = identityOf(info);
    return {};
}

}  // namespace

Expected<HeldFile> HeldFile::open(const std::string& name) {
    HeldFile held;
    if (const Expected<void> opened = holdFile(name.c_str(), held.fd, held.id); !opened) return opened.failure();
    return held;
}

// The kernel's link leads to the program file that is running, even if it has been renamed since
// the start.
Expected<HeldFile> HeldFile::runningProgram() { return open("/proc/self/exe"); }

HeldFile::HeldFile(HeldFile&& other) noexcept : id(other.id), fd(std::exchange(other.fd, -1)) {}
// The swap passes the old descriptor and its identity to the other object together, so the two
// stay matched and the descriptor is closed there.
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    std::swap(id, other.id);
    std::swap(fd, other.fd);
    return *this;
}
HeldFile::~HeldFile() {
    if (fd >= 0) close(fd);
}
bool HeldFile::held() const { return fd >= 0; }

#endif

}  // namespace yptool
