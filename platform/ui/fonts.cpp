// Fonts of dialogs, Windows face names and small text helpers.
#include <QFontDatabase>
#include <QFontMetrics>

#include <cstring>
#include <map>

#include "ui_internal.h"

namespace lumetra_ui {

namespace {

QString LookUpFace(const QString& face) {
    // Windows' Korean faces and dialog faces, and what stands in for them.
    static const char* const kSans[] = {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum", "돋움체",
                                        "DotumChe", "맑은 고딕", "Malgun Gothic", "MS Shell Dlg",
                                        "MS Shell Dlg 2", "MS Sans Serif", "System", "Tahoma"};
    static const char* const kSerif[] = {"바탕", "Batang", "바탕체", "BatangChe", "궁서", "Gungsuh"};
    auto in = [&](const auto& list) {
        for (const char* name : list)
            if (face.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const QStringList families = QFontDatabase::families();
    auto first = [&](std::initializer_list<const char*> candidates) {
        for (const char* c : candidates)
            if (families.contains(QString::fromUtf8(c)))
                return QString::fromUtf8(c);
        return face;
    };
    if (in(kSans))
        return first({"NanumGothic", "Noto Sans CJK KR", "Noto Sans KR"});
    if (in(kSerif))
        return first({"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic", "Noto Sans CJK KR"});
    return face;
}

}  // namespace

QString MapFaceName(const QString& face) {
    // The installed fonts do not change while the program runs.
    static std::map<QString, QString> known;
    auto it = known.find(face);
    if (it == known.end())
        it = known.emplace(face, LookUpFace(face)).first;
    return it->second;
}

QFont DialogFont(const char* face, int pointSize) {
    QFont font(MapFaceName(Q(face && *face ? face : "MS Shell Dlg")));
    // Points at 96 dots per inch, as Windows sizes dialog fonts.
    const int points = pointSize > 0 && pointSize < 100 ? pointSize : 8;
    font.setPixelSize((points * 96 + 36) / 72);
    return font;
}

BaseUnits DialogBaseUnits(const QFont& font) {
    // Windows' average character width: the width of the 52 letters
    // divided by 26, halved and rounded up; the height of the font.
    QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    BaseUnits u;
    u.cx = std::max(1, (width / 26 + 1) / 2);
    u.cy = std::max(1, fm.height());
    return u;
}

QString StripPrefixes(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Never end inside a UTF-8 character.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace lumetra_ui
