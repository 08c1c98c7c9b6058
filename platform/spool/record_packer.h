// Fills a caller's enumeration buffer the way the Windows spooler does: the
// records first, one after another, then the strings they point to. The same
// code measures (no buffer) and fills (a buffer that is large enough), so
// the size reported by the first call is exactly what the second one uses.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "windef.h"

namespace spool {

class StringPool {
public:
    // Measuring: no memory is written and every Put answers null.
    StringPool() = default;
    // Filling: strings go to [next, end).
    StringPool(char* next, char* end) : next_(next), end_(end) {}

    size_t Size() const { return size_; }

    // A copy of `s` in the pool.
    LPSTR Put(const std::string& s) { return Copy(s.c_str(), s.size() + 1); }

    // Null for an empty text, else a copy.
    LPSTR PutOptional(const std::string& s) { return s.empty() ? nullptr : Put(s); }

    // A list of texts, each ended by a NUL, the list by an empty one; null
    // for an empty list.
    LPSTR PutList(const std::vector<std::string>& list) {
        if (list.empty()) return nullptr;
        std::string joined;
        for (const auto& s : list) joined.append(s.c_str(), std::strlen(s.c_str()) + 1);
        joined += '\0';
        return Copy(joined.data(), joined.size());
    }

private:
    LPSTR Copy(const char* bytes, size_t n) {
        size_ += n;
        if (!next_ || static_cast<size_t>(end_ - next_) < n) return nullptr;
        std::memcpy(next_, bytes, n);
        LPSTR at = next_;
        next_ += n;
        return at;
    }

    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t size_ = 0;
};

// Enumerates `entries` into the caller's buffer as records of type Record,
// each filled by fill(entry, record, pool). Sets *pcbNeeded and *pcReturned
// and returns FALSE with ERROR_INSUFFICIENT_BUFFER when the buffer is too
// small (or null while something is to be returned).
template <typename Record, typename Entry, typename Fill>
BOOL PackRecords(const std::vector<Entry>& entries, Fill fill, LPBYTE buffer, DWORD cbBuf,
                 LPDWORD pcbNeeded, LPDWORD pcReturned);

// Reports the outcome of PackRecords through the out-parameters and the
// last error.
BOOL FinishPacking(size_t needed, bool fits, size_t count, LPDWORD pcbNeeded, LPDWORD pcReturned);

// False (ERROR_INVALID_PARAMETER set) for a buffer that records cannot be
// written into at their natural alignment.
bool AlignedFor(LPBYTE buffer, size_t alignment);

template <typename Record, typename Entry, typename Fill>
BOOL PackRecords(const std::vector<Entry>& entries, Fill fill, LPBYTE buffer, DWORD cbBuf,
                 LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!AlignedFor(buffer, alignof(Record))) return FALSE;
    StringPool measure;
    Record scratch;
    for (const auto& e : entries) {
        std::memset(&scratch, 0, sizeof scratch);
        fill(e, scratch, measure);
    }
    size_t needed = entries.size() * sizeof(Record) + measure.Size();
    bool fits = needed == 0 || (buffer && needed <= cbBuf);
    if (fits && needed > 0) {
        auto* records = reinterpret_cast<Record*>(buffer);
        char* strings = reinterpret_cast<char*>(buffer) + entries.size() * sizeof(Record);
        StringPool pool(strings, reinterpret_cast<char*>(buffer) + needed);
        for (size_t i = 0; i < entries.size(); ++i) {
            std::memset(&records[i], 0, sizeof(Record));
            fill(entries[i], records[i], pool);
        }
    }
    return FinishPacking(needed, fits, entries.size(), pcbNeeded, pcReturned);
}

}  // namespace spool
