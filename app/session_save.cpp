/*
 * Saves a set of parts under one shared stem in two passes: every part's content goes to a
 * temporary path, then the renames follow in part order. The folder is made before a free stem is
 * probed for, and both path lists are complete before the first write, so a failure in either pass
 * can be undone by index.
 */
#include "app/session_save.h"

#include <cstdio>

namespace {

constexpr const char* kTemporarySuffix = ".tmp";
constexpr int kMaxStemTries = 99;  // then the last stem is used and the rename reports the clash

std::string pathOf(const SaveFileOps& ops, const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == ops.separator) return folder + name;
    return folder + ops.separator + name;
}

bool anyTaken(const SaveFileOps& ops, const std::string& folder, const std::string& stem,
              const std::vector<SavePart>& parts) {
    for (const SavePart& part : parts) {
        const std::string path = pathOf(ops, folder, stem + part.extension);
        // A leftover temporary name blocks the stem too, since writeFile would truncate that file.
        if (ops.exists(path) || ops.exists(path + kTemporarySuffix)) return true;
    }
    return false;
}

}  // namespace

std::string sessionFileStem(const SaveTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "corvelle-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

SaveOutcome saveSessionFiles(const SaveFileOps& ops, const std::string& folder, const std::string& stem,
                             const std::vector<SavePart>& parts) {
    SaveOutcome outcome;
    outcome.folder = folder;
    outcome.reason = ops.makeFolder(folder);
    if (!outcome.reason.empty()) return outcome;

    // Two saves within one second get distinct names.
    std::string chosen = stem;
    // With x and x-2 taken, n = 2 yields x-2 and n = 3 yields x-3, which ends the loop. The stem
    // built at n = 99 is used unprobed.
    for (int n = 2; n <= kMaxStemTries && anyTaken(ops, folder, chosen, parts); ++n) {
        chosen = stem + "-" + std::to_string(n);
    }

    std::vector<std::string> finals;
    std::vector<std::string> temporaries;
    for (const SavePart& part : parts) {
        finals.push_back(pathOf(ops, folder, chosen + part.extension));
        temporaries.push_back(finals.back() + kTemporarySuffix);
    }

    // If renaming index 1 of three fails, undo(1) removes finals[0], temporaries[1] and
    // temporaries[2]; finals[1] is left alone, as it may be another file that blocked the rename.
    const auto undo = [&](std::size_t renamed) {
        for (std::size_t i = 0; i < parts.size(); ++i) ops.remove(i < renamed ? finals[i] : temporaries[i]);
    };

    for (std::size_t i = 0; i < parts.size(); ++i) {
        outcome.reason = ops.writeFile(temporaries[i], parts[i].content);
        if (!outcome.reason.empty()) {
            // This covers temporaries not yet written, so ops.remove must tolerate a missing path.
            undo(0);
            return outcome;
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        outcome.reason = ops.rename(temporaries[i], finals[i]);
        if (!outcome.reason.empty()) {
            undo(i);
            return outcome;
        }
    }
    outcome.ok = true;
    outcome.files = finals;
    return outcome;
}
