/*
 * Decides, without creating or changing anything, whether a run may write where it was told to.
 * Each output is reduced to an identity that does not depend on how its path is spelled, and that
 * identity is compared with those of the inputs and of the outputs before it. The first problem
 * found ends the check and fills the error text. Folders that may still have to be made are judged
 * by their nearest existing parent.
 */
#include "count/files/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "count/files/atomic_file.h"

namespace {

// An existing file is known by its own device and inode, with no name. A file still to be made is
// known by its folder's device and inode plus its name, so new.csv and ./new.csv compare equal
// before either exists. Inode 0 with an empty name means no identity.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty for an existing file
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

// "out/a.csv" gives "out", "a.csv" gives "." and "/a.csv" gives "/", so the result can go straight
// to stat.
std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Identity> InputIdentity(const std::string& path) {
    struct stat s {};
    // Standard input and output are asked through their descriptors, so a shell redirection gives
    // the identity of the file behind it.
    const bool found = path == "-"               ? ::fstat(STDIN_FILENO, &s) == 0
                       : path == kStandardOutput ? ::fstat(STDOUT_FILENO, &s) == 0
                                                 : ::stat(path.c_str(), &s) == 0;
    // Only files can be overwritten; a pipe or a terminal can't be an output's victim.
    if (!found || !(S_ISREG(s.st_mode) || S_ISBLK(s.st_mode))) return std::nullopt;
    return Identity{s.st_dev, s.st_ino, {}};
}

// Checks one output; its identity on success.
bool CheckOutput(const NamedPath& output, Identity& identity, std::string& error) {
    const std::string& path = output.path;
    const std::string what = output.option + " " + path;
    // A trailing slash asks for a folder even where nothing exists yet, a case the S_ISDIR test
    // below cannot see.
    if (path.empty() || path.back() == '/') {
        error = what + ": is a folder, not a file";
        return false;
    }
    struct stat s {};
    if (::stat(path.c_str(), &s) == 0) {
        if (S_ISDIR(s.st_mode)) {
            error = what + ": is a folder, not a file";
            return false;
        }
        // A device or a FIFO is written as it is and holds nothing to lose (/dev/null may take
        // several outputs); it has no identity to clash.
        if (!S_ISREG(s.st_mode)) return true;
        // Found out only once the run opens it, after the outputs before it were emptied.
        if (output.inPlace && ::access(path.c_str(), W_OK) != 0) {
            error = what + ": is not writable (" + std::strerror(errno) + ")";
            return false;
        }
        // ENOENT is the one failure let through, as it only means that the file is still to be
        // made.
        identity = Identity{s.st_dev, s.st_ino, {}};
    } else if (errno != ENOENT) {
        error = what + ": " + std::strerror(errno);
        return false;
    }
    // A new file, or a temporary file beside the old one, is made in the folder of the file the
    // path ends at.
    const std::string target = FileThePathEndsAt(path);
    const std::string folder = Folder(target);
    struct stat f {};
    if (::stat(folder.c_str(), &f) != 0) {
        error = what + ": its folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(f.st_mode)) {
        error = what + ": " + folder + " is not a folder";
        return false;
    }
    // Making an entry in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = what + ": its folder " + folder + " is not writable";
        return false;
    }
    if (identity.name.empty() && identity.inode == 0)
        identity = Identity{f.st_dev, f.st_ino, BaseName(target)};
    return true;
}

}  // namespace

bool CheckOutputPaths(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs,
                      std::string& error) {
    std::vector<std::pair<const NamedPath*, Identity>> seen;
    // Inputs are gathered without being compared with each other, so two of them may be the same
    // file. An input that does not exist has no identity and is passed over.
    for (const NamedPath& input : inputs) {
        if (input.path.empty()) continue;
        if (auto identity = InputIdentity(input.path)) seen.emplace_back(&input, *identity);
    }
    for (const NamedPath& output : outputs) {
        if (output.path.empty()) continue;
        Identity identity;
        if (!CheckOutput(output, identity, error)) return false;
        if (identity.inode == 0 && identity.name.empty()) continue;
        for (const auto& [named, known] : seen)
            if (known == identity) {
                const NamedPath& other = *named;
                // The other path is left out when it would only repeat this one, or when it is
                // standard output: two options both given a.csv are told apart by option name
                // alone.
                const bool named = other.path != output.path && other.path != kStandardOutput;
                error = output.option + " " + output.path + " is the same file as " + other.option +
                        (named ? " " + other.path : "") + "; nothing was written";
                return false;
            }
        seen.emplace_back(&output, identity);
    }
    return true;
}

bool CheckOutputFolder(const NamedPath& folder, std::string& error) {
    if (folder.path.empty()) return true;
    const std::string what = folder.option + " " + folder.path;
    const auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    // The folder, or the nearest of its parents that exists: the one the rest is made in.
    const std::string path = trimmed(folder.path);
    // Climbs one folder at a time: for plots/run1 with neither made yet it tries plots/run1, then
    // plots, then ".".
    std::string existing = path;
    struct stat s {};
    while (::stat(existing.c_str(), &s) != 0) {
        // ENOTDIR means that a parent is a file. The climb goes on until it reaches that file,
        // which the S_ISDIR test then refuses by name.
        if (errno != ENOENT && errno != ENOTDIR) {
            error = what + ": " + existing + ": " + std::strerror(errno);
            return false;
        }
        existing = trimmed(Folder(existing));
    }
    if (!S_ISDIR(s.st_mode)) {
        error = what + ": " +
                (existing == path ? std::string("is not a folder") : existing + " is not a folder");
        return false;
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        error = what + ": " +
                (existing == path ? std::string("is not writable")
                                  : "its folder " + existing + " is not writable");
        return false;
    }
    return true;
}

// A plain path comes back unchanged and without decoding. The empty result for other schemes is
// what CheckOutputPaths skips as a path not given.
std::string LocalFileOfUri(const std::string& uriOrPath) {
    const auto scheme = uriOrPath.find("://");
    if (scheme == std::string::npos) return uriOrPath;
    if (uriOrPath.compare(0, 7, "file://") != 0) return {};
    // file://[host]/path, with %XX escapes.
    const auto slash = uriOrPath.find('/', 7);
    if (slash == std::string::npos) return {};
    std::string path;
    for (std::size_t i = slash; i < uriOrPath.size(); ++i) {
        const char c = uriOrPath[i];
        // Only a % with two hex digits after it is decoded, so a%20b becomes "a b" while a lone %
        // stays as it is. The digit tests also keep std::stoi from throwing.
        if (c == '%' && i + 2 < uriOrPath.size() &&
            std::isxdigit(static_cast<unsigned char>(uriOrPath[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uriOrPath[i + 2]))) {
            path += static_cast<char>(std::stoi(uriOrPath.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += c;
        }
    }
    return path;
}
