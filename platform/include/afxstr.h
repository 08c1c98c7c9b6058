// MFC's CString for narrow characters. The text is a byte string (UTF-8 on
// this platform); lengths and positions count bytes, as MFC's multibyte
// CString does.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

#include "windef.h"

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCSTR psz);                 // NULL gives an empty string
    CString(LPCSTR pch, int nLength);
    CString(char ch, int nRepeat = 1);
    CString(const std::string& s) : s_(s) {}
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCSTR psz);
    CString& operator=(char ch);

    // The text, NUL-terminated, valid until the string changes.
    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    char GetAt(int i) const;             // i must be inside the string
    void SetAt(int i, char ch);
    char operator[](int i) const { return GetAt(i); }

    CString& operator+=(const CString& s);
    CString& operator+=(LPCSTR psz);
    CString& operator+=(char ch);

    int Compare(LPCSTR psz) const;
    int CompareNoCase(LPCSTR psz) const;  // ASCII letters without case

    // Parts; counts and positions are clamped to the string.
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;

    // -1 when not found.
    int Find(char ch, int nStart = 0) const;
    int Find(LPCSTR pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR pszCharSet) const;

    // Replacements return the number of replaced occurrences.
    int Replace(char chOld, char chNew);
    int Replace(LPCSTR pszOld, LPCSTR pszNew);
    int Remove(char ch);
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, LPCSTR psz);
    int Delete(int nIndex, int nCount = 1);

    // White space is ASCII (blank, tab, CR, LF, VT, FF); bytes of multibyte
    // characters are never white space.
    CString& Trim();
    CString& Trim(char chTarget);
    CString& Trim(LPCSTR pszTargets);
    CString& TrimLeft();
    CString& TrimLeft(char chTarget);
    CString& TrimLeft(LPCSTR pszTargets);
    CString& TrimRight();
    CString& TrimRight(char chTarget);
    CString& TrimRight(LPCSTR pszTargets);
    CString& MakeUpper();                 // ASCII letters only
    CString& MakeLower();
    CString& MakeReverse();

    // printf formatting. CString arguments may be passed directly for %s.
    template <class... Args>
    void Format(LPCSTR pszFormat, const Args&... args) {
        FormatRaw(pszFormat, ToVararg(args)...);
    }
    template <class... Args>
    void AppendFormat(LPCSTR pszFormat, const Args&... args) {
        AppendFormatRaw(pszFormat, ToVararg(args)...);
    }
    // The format is string resource nFormatID.
    template <class... Args>
    void Format(UINT nFormatID, const Args&... args) {
        CString fmt;
        fmt.LoadStringA(nFormatID);
        FormatRaw(fmt.GetString(), ToVararg(args)...);
    }
    void FormatV(LPCSTR pszFormat, va_list args);
    void AppendFormatV(LPCSTR pszFormat, va_list args);

    // Direct access to the bytes. GetBuffer returns room for at least
    // nMinBufLength bytes plus a NUL; ReleaseBuffer ends direct access and
    // sets the length (-1: up to the first NUL).
    LPSTR GetBuffer(int nMinBufLength = 0);
    LPSTR GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);

    // Loads string resource nID of the program; FALSE (string unchanged)
    // when there is none.
    BOOL LoadStringA(UINT nID);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCSTR b);
    friend CString operator+(LPCSTR a, const CString& b);
    friend CString operator+(const CString& a, char b);
    friend CString operator+(char a, const CString& b);

private:
    static LPCSTR ToVararg(const CString& s) { return s.GetString(); }
    template <class T>
    static const T& ToVararg(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values can be formatted");
        return v;
    }
    void FormatRaw(LPCSTR pszFormat, ...);
    void AppendFormatRaw(LPCSTR pszFormat, ...);

    std::string s_;
};

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCSTR b);
bool operator==(LPCSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCSTR b);
bool operator!=(LPCSTR a, const CString& b);
bool operator<(const CString& a, const CString& b);

typedef CString CStringA;
