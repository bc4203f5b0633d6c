// Registry backends: an in-memory tree and a directory tree.
#include "usbkit/registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace usbkit::registry {

namespace {

// Splits "\\A\\B" into {"A", "B"}; empty parts are dropped.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Registry names compare without regard to case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

struct MemoryNode {
    std::map<std::string, std::unique_ptr<MemoryNode>, NoCase> children;
};

std::mutex g_mutex;
bool g_memory = false;  // guarded by g_mutex
std::string g_root;     // guarded by g_mutex
MemoryNode g_tree;      // guarded by g_mutex

// An open key holds the sorted subkey names as they were when it was opened.
struct OpenKey {
    std::vector<std::string> subkeys;
};

bool is_safe_part(const std::string& part) { return part != "." && part != ".."; }

}  // namespace

std::string directory_root() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_root.empty()) return g_root;
    }
    const char* env = std::getenv("RFMEAS_REGISTRY_ROOT");
    return env != nullptr && env[0] != '\0' ? env : "/etc/rfmeas/registry";
}

void use_directory(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_memory = false;
    g_root = root;
}

void use_memory() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_memory = true;
}

void memory_clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_tree.children.clear();
}

void memory_add_key(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    MemoryNode* node = &g_tree;
    for (const std::string& part : split(path)) {
        auto& child = node->children[part];
        if (!child) child = std::make_unique<MemoryNode>();
        node = child.get();
    }
}

long open_key(const char* path, Key* key) {
    if (path == nullptr || key == nullptr) return kFileNotFound;
    *key = nullptr;
    const std::vector<std::string> parts = split(path);
    auto* open = new (std::nothrow) OpenKey;
    if (open == nullptr) return kFileNotFound;
    bool memory;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        memory = g_memory;
        if (memory) {
            const MemoryNode* node = &g_tree;
            for (const std::string& part : parts) {
                auto it = node->children.find(part);
                if (it == node->children.end()) {
                    delete open;
                    return kFileNotFound;
                }
                node = it->second.get();
            }
            for (const auto& entry : node->children) open->subkeys.push_back(entry.first);
        }
    }
    if (!memory) {
        std::string dir = directory_root();
        for (const std::string& part : parts) {
            if (!is_safe_part(part)) {
                delete open;
                return kFileNotFound;
            }
            dir += "/" + part;
        }
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) {
            delete open;
            return kFileNotFound;
        }
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            std::string full = dir;
            full += '/';
            full += name;
            if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) open->subkeys.push_back(name);
        }
        ::closedir(d);
        std::sort(open->subkeys.begin(), open->subkeys.end(), NoCase());
    }
    *key = open;
    return kSuccess;
}

long subkey_count(Key key, std::uint32_t* count) {
    if (key == nullptr || count == nullptr) return kFileNotFound;
    *count = static_cast<std::uint32_t>(static_cast<OpenKey*>(key)->subkeys.size());
    return kSuccess;
}

long enum_subkey(Key key, std::uint32_t index, char* name, std::uint32_t* chars) {
    if (key == nullptr || name == nullptr || chars == nullptr) return kFileNotFound;
    const auto& subkeys = static_cast<OpenKey*>(key)->subkeys;
    if (index >= subkeys.size()) return kNoMoreItems;
    const std::string& s = subkeys[index];
    if (s.size() + 1 > *chars) return kMoreData;
    std::memcpy(name, s.c_str(), s.size() + 1);
    *chars = static_cast<std::uint32_t>(s.size());
    return kSuccess;
}

void close_key(Key key) { delete static_cast<OpenKey*>(key); }

}  // namespace usbkit::registry
