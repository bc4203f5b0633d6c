// The platform registry as far as the links read it: open a key, count and
// enumerate its subkeys, close. Two backends: an in-memory tree that tests
// fill, and a directory tree for Linux deployments, where a key is a folder
// under the registry root and its subkeys are the folders inside it.
#pragma once

#include <cstdint>
#include <string>

struct dirent;

namespace usbkit::registry {

enum : long {
    kSuccess = 0,
    kFileNotFound = 2,
    kReadFault = 30,     // the key's folder could not be read to its end
    kMoreData = 234,     // the name does not fit the caller's buffer; nothing is written
    kNoMoreItems = 259,  // the index is past the last subkey
};

using Key = void*;

// path: backslash-separated below the local-machine root, e.g. "\\Drivers\\USB\\LoadClients".
// Throws std::bad_alloc when memory runs out.
long open_key(const char* path, Key* key);
long subkey_count(Key key, std::uint32_t* count);
// name: buffer of `*chars` characters; on success holds the NUL-terminated
// name and *chars its length without the NUL.
long enum_subkey(Key key, std::uint32_t index, char* name, std::uint32_t* chars);
void close_key(Key key);

// The directory backend's root: RFMEAS_REGISTRY_ROOT when set, else /etc/rfmeas/registry.
std::string directory_root();
void use_directory(const std::string& root = "");
// The in-memory backend; add_key creates the key and every parent.
void use_memory();
void memory_clear();
void memory_add_key(const std::string& path);

// Test seam: the directory backend's readdir (null restores the system's).
// dir is the DIR* of the folder being read.
using DirectoryReader = ::dirent* (*)(void* dir);
void set_directory_reader(DirectoryReader reader);

}  // namespace usbkit::registry
