// MFC's CString over a byte string.
#include <afxstr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <lumetra_resources.h>

namespace {

// Tests the six ASCII whitespace bytes directly, so no locale or sign conversion of char is
// involved.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only ASCII letters change case. Bytes of 0x80 and above pass through, so CompareNoCase,
// MakeUpper and MakeLower leave them as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Formats in two passes: the first call measures, the second writes into n + 1 bytes so there is
// room for the terminator. A null format, an error (negative n) or an empty result all give an
// empty string.
std::string Vformat(LPCSTR fmt, va_list args) {
    if (!fmt)
        return {};
    va_list copy;
    // A va_list is used up by one vsnprintf, so the measuring pass works on a copy and leaves args
    // intact for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace

// A null pointer gives an empty string.
CString::CString(LPCSTR psz) : s_(psz ? psz : "") {}
// A null pointer or a length of 0 or less gives an empty string. Otherwise exactly nLength bytes
// are copied, embedded NULs included.
CString::CString(LPCSTR pch, int nLength) {
    if (pch && nLength > 0)
        s_.assign(pch, static_cast<size_t>(nLength));
}
CString::CString(char ch, int nRepeat) {
    if (nRepeat > 0)
        s_.assign(static_cast<size_t>(nRepeat), ch);
}

CString& CString::operator=(LPCSTR psz) {
    s_ = psz ? psz : "";
    return *this;
}
CString& CString::operator=(char ch) {
    s_.assign(1, ch);
    return *this;
}

// An out-of-range index reads as '\0' and does not fail. SetAt likewise ignores it.
char CString::GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[static_cast<size_t>(i)] : '\0'; }
void CString::SetAt(int i, char ch) {
    if (i >= 0 && i < GetLength())
        s_[static_cast<size_t>(i)] = ch;
}

CString& CString::operator+=(const CString& s) {
    s_ += s.s_;
    return *this;
}
CString& CString::operator+=(LPCSTR psz) {
    if (psz)
        s_ += psz;
    return *this;
}
CString& CString::operator+=(char ch) {
    s_ += ch;
    return *this;
}

int CString::Compare(LPCSTR psz) const {
    // strcmp stops at the first embedded NUL, and the result is squeezed to -1, 0 or 1. Null
    // compares as "".
    int r = std::strcmp(s_.c_str(), psz ? psz : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Lowercases each byte and then compares them as unsigned, stopping at the first difference or at
// a shared terminator. For example, "abc" against "ABD" ends at 'c' < 'd' and gives -1.
int CString::CompareNoCase(LPCSTR psz) const {
    const char* a = s_.c_str();
    const char* b = psz ? psz : "";
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(LowerAscii(*a));
        unsigned char cb = static_cast<unsigned char>(LowerAscii(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// Counts are clamped to [0, length]: Left(-3) is "" and Left(100) on "abc" is "abc".
CString CString::Left(int nCount) const {
    nCount = std::clamp(nCount, 0, GetLength());
    return CString(s_.substr(0, static_cast<size_t>(nCount)));
}
CString CString::Right(int nCount) const {
    nCount = std::clamp(nCount, 0, GetLength());
    // Takes the last nCount bytes: Right(2) on "hello" starts at 5 - 2 = 3 and gives "lo".
    return CString(s_.substr(s_.size() - static_cast<size_t>(nCount)));
}
// Passing the whole length as the count takes the rest of the string, because the count is clamped
// below.
CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }
CString CString::Mid(int nFirst, int nCount) const {
    nFirst = std::clamp(nFirst, 0, GetLength());
    // The count is clamped to what remains after nFirst. Mid(2, 10) on "hello" gets 3 and gives
    // "llo"; a start past the end gives "".
    nCount = std::clamp(nCount, 0, GetLength() - nFirst);
    return CString(s_.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

int CString::Find(char ch, int nStart) const {
    // A start equal to the length already returns -1 for a single character.
    if (nStart < 0 || nStart >= GetLength())
        return -1;
    size_t p = s_.find(ch, static_cast<size_t>(nStart));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::Find(LPCSTR pszSub, int nStart) const {
    // Unlike the character version, a start equal to the length is allowed, so an empty pszSub is
    // found right there.
    if (!pszSub || nStart < 0 || nStart > GetLength())
        return -1;
    size_t p = s_.find(pszSub, static_cast<size_t>(nStart));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::ReverseFind(char ch) const {
    // Searches the whole string from its end; there is no start argument.
    size_t p = s_.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::FindOneOf(LPCSTR pszCharSet) const {
    if (!pszCharSet)
        return -1;
    size_t p = s_.find_first_of(pszCharSet);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(char chOld, char chNew) {
    int n = 0;
    // Every matching byte counts, even when chOld equals chNew.
    for (char& c : s_)
        if (c == chOld) {
            c = chNew;
            ++n;
        }
    return n;
}
// A null or empty pattern changes nothing and returns 0. A null replacement deletes the matches.
// The result is built in a separate buffer and swapped in at the end.
int CString::Replace(LPCSTR pszOld, LPCSTR pszNew) {
    if (!pszOld || !*pszOld)
        return 0;
    const std::string from(pszOld), to(pszNew ? pszNew : "");
    std::string out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
        size_t hit = s_.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s_, pos, hit - pos);
        out += to;
        // The search resumes after the match, so matches never overlap and inserted text is never
        // searched again. "aaa" with "aa" replaced by "b" becomes "ba", and 1 is returned.
        pos = hit + from.size();
        ++n;
    }
    out.append(s_, pos, std::string::npos);
    s_ = std::move(out);
    return n;
}
int CString::Remove(char ch) {
    size_t before = s_.size();
    // Erase-remove over the whole string; the return value is the number of bytes dropped.
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}
int CString::Insert(int nIndex, char ch) {
    // An out-of-range index is clamped, so inserting at -5 prepends and inserting at 99 appends.
    // The new length is returned.
    nIndex = std::clamp(nIndex, 0, GetLength());
    s_.insert(static_cast<size_t>(nIndex), 1, ch);
    return GetLength();
}
int CString::Insert(int nIndex, LPCSTR psz) {
    nIndex = std::clamp(nIndex, 0, GetLength());
    if (psz)
        s_.insert(static_cast<size_t>(nIndex), psz);
    return GetLength();
}
int CString::Delete(int nIndex, int nCount) {
    // std::string::erase limits the count to the end, so Delete(3, 100) on "hello" leaves "hel"
    // and returns 3. A bad index or a count of 0 or less changes nothing.
    if (nIndex >= 0 && nIndex < GetLength() && nCount > 0)
        s_.erase(static_cast<size_t>(nIndex), static_cast<size_t>(nCount));
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i]))
        ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight() {
    size_t n = s_.size();
    while (n > 0 && IsSpace(s_[n - 1]))
        --n;
    s_.resize(n);
    return *this;
}
CString& CString::TrimLeft(char chTarget) {
    // Builds a one-character set so the set version does the work.
    char set[2] = {chTarget, '\0'};
    return TrimLeft(set);
}
CString& CString::TrimRight(char chTarget) {
    char set[2] = {chTarget, '\0'};
    return TrimRight(set);
}
CString& CString::TrimLeft(LPCSTR pszTargets) {
    // If every byte is in the set, find_first_not_of gives npos, and the min turns it into the
    // length so that the whole string is erased.
    if (pszTargets)
        s_.erase(0, std::min(s_.find_first_not_of(pszTargets), s_.size()));
    return *this;
}
CString& CString::TrimRight(LPCSTR pszTargets) {
    if (pszTargets) {
        size_t last = s_.find_last_not_of(pszTargets);
        // npos means all bytes matched, so the string is emptied.
        s_.resize(last == std::string::npos ? 0 : last + 1);
    }
    return *this;
}
// Trims the tail first, so the later erase at the front moves fewer bytes.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char chTarget) { return TrimRight(chTarget).TrimLeft(chTarget); }
CString& CString::Trim(LPCSTR pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

CString& CString::MakeUpper() {
    for (char& c : s_)
        c = UpperAscii(c);
    return *this;
}
CString& CString::MakeLower() {
    for (char& c : s_)
        c = LowerAscii(c);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

// Replaces the contents even when formatting fails, which leaves the string empty. AppendFormatV
// appends nothing in that case.
void CString::FormatV(LPCSTR pszFormat, va_list args) { s_ = Vformat(pszFormat, args); }
void CString::AppendFormatV(LPCSTR pszFormat, va_list args) { s_ += Vformat(pszFormat, args); }
// The variadic forms only bracket the va_list for the V versions.
void CString::FormatRaw(LPCSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}
void CString::AppendFormatRaw(LPCSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// Only grows the string, never shrinks it; new bytes are '\0'. The pointer stays valid only until
// the next change to the string.
LPSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > GetLength())
        s_.resize(static_cast<size_t>(nMinBufLength));
    return s_.data();
}
LPSTR CString::GetBufferSetLength(int nLength) {
    // A negative length is treated as 0.
    s_.resize(static_cast<size_t>(std::max(nLength, 0)));
    return s_.data();
}
// With a negative length, the string ends at the first NUL. For example, after GetBuffer(10) and
// writing "abc\0", ReleaseBuffer() leaves "abc" with length 3. A given length can only shorten the
// string, never grow it.
void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0)
        s_.resize(std::strlen(s_.c_str()));
    else
        s_.resize(std::min(static_cast<size_t>(nNewLength), s_.size()));
}

BOOL CString::LoadStringA(UINT nID) {
    // An unknown ID leaves the string unchanged and returns FALSE.
    const char* text = lumetra::res::FindString(nID);
    if (!text)
        return FALSE;
    s_ = text;
    return TRUE;
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
// A null operand adds nothing.
CString operator+(const CString& a, LPCSTR b) { return CString(a.str() + (b ? b : "")); }
CString operator+(LPCSTR a, const CString& b) { return CString((a ? a : "") + b.str()); }
CString operator+(const CString& a, char b) { return CString(a.str() + b); }
CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.str()); }

// Compares the full stored bytes. The LPCSTR forms go through Compare, which stops at the first
// NUL.
bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
bool operator!=(LPCSTR a, const CString& b) { return !(a == b); }
// Lexicographic order of the stored std::string.
bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
