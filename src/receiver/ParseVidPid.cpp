#include "receiver/ParseVidPid.h"

namespace pavix {

namespace {

// Hex read from the last character to the first; anything that is not a hex
// digit counts as 0, so "01g8" reads as 0x0108.
unsigned HexValue(const QString& text) {
    unsigned value = 0, weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i, weight *= 16) {
        QChar c = text[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        value += digit * weight;
    }
    return value;
}

// The four characters after tag, when tag occurs after the first character.
QString Field(const QString& name, QLatin1StringView tag) {
    qsizetype at = name.indexOf(tag);
    return at > 0 ? name.mid(at + tag.size(), 4) : QString();
}

} // namespace

VidPid ParseVidPid(const QString& deviceName) {
    QString name = deviceName.toLower();
    return {HexValue(Field(name, QLatin1StringView("vid_"))),
            HexValue(Field(name, QLatin1StringView("pid_")))};
}

} // namespace pavix
