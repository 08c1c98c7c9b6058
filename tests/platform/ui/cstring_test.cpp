// CString: the operations the programs use, at their edges.
#include <gtest/gtest.h>

#include <cstring>

#include <afxwin.h>

namespace {

// "report.doc" has 10 characters, and each part is clamped to that. Left(99) and Right(99) give
// the whole string and Left(-1) gives nothing. Mid(99) starts past the end and is empty. Mid(-5,
// 2) starts at 0 and gives "re", and Mid(7) starts just after the dot at index 6.
TEST(CString, PartsAreClampedToTheString) {
    CString s("report.doc");
    EXPECT_EQ(s.Left(6), "report");
    EXPECT_EQ(s.Left(99), "report.doc");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(3), "doc");
    EXPECT_EQ(s.Right(99), "report.doc");
    EXPECT_EQ(s.Mid(7), "doc");
    EXPECT_EQ(s.Mid(7, 99), "doc");
    EXPECT_EQ(s.Mid(99), "");
    EXPECT_EQ(s.Mid(-5, 2), "re");
    EXPECT_EQ(s.GetLength(), 10);
}

TEST(CString, FindReplaceAndTrim) {
    CString s("C:/gs/fonts/fonts");
    // Indexes are zero-based. The first "fonts" starts at 6, and searching from 7 finds the next
    // one at 12. ReverseFind gives the last slash, at 11. Replace returns how many matches it
    // replaced.
    EXPECT_EQ(s.Find("fonts"), 6);
    EXPECT_EQ(s.Find("fonts", 7), 12);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.ReverseFind('/'), 11);
    EXPECT_EQ(s.Replace("fonts", "Resource/"), 2);
    EXPECT_EQ(s, "C:/gs/Resource//Resource/");
    CString percent("100%/a%%b");
    // Inserted text is not scanned again: the three '%' become six, and the doubling does not
    // repeat.
    EXPECT_EQ(percent.Replace("%", "%%"), 3);
    EXPECT_EQ(percent, "100%%/a%%%%b");

    CString blanks("  \t 폴더 \r\n");
    // Trim removes spaces, tabs and CR/LF from both ends and leaves the multibyte text between
    // them as it is.
    blanks.Trim();
    EXPECT_EQ(blanks, "폴더");
    CString only("   ");
    only.TrimLeft();
    only.TrimRight();
    EXPECT_TRUE(only.IsEmpty());
    CString lower("A.DoC");
    EXPECT_EQ(lower.MakeLower(), "a.doc");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);
}

TEST(CString, FormatTakesStringsDirectly) {
    CString folder("D:/out/"), name("report.doc");
    CString s;
    // CString objects are passed to %s directly, without an LPCTSTR cast.
    s.Format("%s%s.pdf", folder, name);
    EXPECT_EQ(s, "D:/out/report.doc.pdf");
    s.Format("'%s' 파일이 열려있습니다. %d", (LPCTSTR)name, 42);
    EXPECT_EQ(s, "'report.doc' 파일이 열려있습니다. 42");
    s.AppendFormat("%c", '!');
    EXPECT_EQ(s.Right(1), "!");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

// GetBuffer(255) gives room to write. ReleaseBuffer with no length counts up to the first NUL,
// which gives 23 characters. A NUL written at index 3 then cuts the string to "Lum", and
// GetBufferSetLength(2) with ReleaseBuffer(2) keeps "Lu".
TEST(CString, BufferAccess) {
    CString s("old");
    char* buffer = s.GetBuffer(255);
    std::strcpy(buffer, "Lumetra,winspool,LMPRT:");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "Lumetra,winspool,LMPRT:");
    EXPECT_EQ(s.GetLength(), 23);
    buffer = s.GetBuffer(0);
    buffer[3] = '\0';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "Lum");
    s.GetBufferSetLength(2);
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "Lu");
}

TEST(CString, ConcatenationAndNull) {
    // A null LPCSTR builds an empty string. The + operator takes a CString, a const char* or a
    // char on either side.
    CString fromNull(static_cast<LPCSTR>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    CString quoted = CString("\"") + "D:/out/" + '"';
    EXPECT_EQ(quoted, "\"D:/out/\"");
    EXPECT_EQ("explorer " + quoted, "explorer \"D:/out/\"");
    EXPECT_NE(quoted, "x");
}

}  // namespace
