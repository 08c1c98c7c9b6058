// While an HWP document is printed through the shell, the HWP suite's font
// list is replaced by the product's, so the suite uses fonts that the
// printed PostScript can name. The suite's own list is kept in a backup
// beside it and put back afterwards.
#pragma once

#include <string>

class HwpFontListSwap {
public:
    // Reads the suite's font folder ("Font Path" under HKEY_LOCAL_MACHINE
    // "SOFTWARE\HNC\Shared\Fonts", at most 512 bytes, used as a prefix as
    // stored) and, when there is one, backs the suite's "FontList.lst" up as
    // "FontList_<yymmddHHMMSS>.bak" and copies productList over it. The
    // suite's list is replaced only when its backup was made.
    explicit HwpFontListSwap(const std::string& productList);
    // Puts the suite's list back (as Restore) when the route did not, so
    // that a route left by an exception never leaves the product's list in
    // the suite's place.
    ~HwpFontListSwap();
    HwpFontListSwap(const HwpFontListSwap&) = delete;
    HwpFontListSwap& operator=(const HwpFontListSwap&) = delete;

    // Puts the suite's own list back. The backup is deleted only when it was
    // copied back, so a failed copy never loses the suite's list.
    void Restore();

    bool swapped() const { return swapped_; }
    const std::string& suiteList() const { return suiteList_; }
    const std::string& backup() const { return backup_; }

private:
    std::string suiteList_;
    std::string backup_;
    bool swapped_ = false;
};

// "_" and the local time as "%y%m%d%H%M%S": 14:30:00 on 14 August 2008
// gives "_080814143000".
std::string FontListTimeStamp();
