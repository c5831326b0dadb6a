/*
 * Turns INI text into typed values and back. Numeric and boolean reads pass through ShortValue and
 * then a parser; typed writes are formatted as text and end in Batch::Commit, a single write being
 * a batch of one entry. Malformed numbers raise no error: the parsers take the leading digits and
 * yield 0 when there are none.
 */
#include "app/CIniFile.h"

#include "platform/PrivateProfile.h"

#include <limits>

namespace pavix {
namespace {

// Numeric reads look at most at this many characters, as a fixed buffer would.
constexpr qsizetype kShortValueLength = 63;

// 99 lies above every base in use, so one "digit >= base" test ends a number at foreign characters
// and at digits too large for the base.
int DigitOf(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return 99;
}

bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

} // namespace

// The default stands in only when the read yields no value; the typed getters also use theirs for
// an empty text.
QString CIniFile::GetString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    if (m_strPath.isEmpty() || section.isEmpty() || key.isEmpty())
        return defaultValue;
    return ReadProfileValue(m_strPath, section, key).value_or(defaultValue);
}

QString CIniFile::ShortValue(const QString& section, const QString& key) const {
    return GetString(section, key).left(kShortValueLength);
}

std::uint32_t CIniFile::ParseUInt(const QString& text, int base) {
    if (base != 2 && base != 8 && base != 16)
        base = 10;
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it: "0x1F" gives 31, while "0xg" reads
    // the 0, stops at the x and gives 0.
    if (base == 16 && i + 1 < text.size() && text[i] == u'0' &&
        (text[i + 1] == u'x' || text[i + 1] == u'X') && i + 2 < text.size() &&
        DigitOf(text[i + 2]) < 16)
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = DigitOf(text[i]);
        if (d >= base)
            break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Clamping on each round keeps the next multiplication well inside 64 bits, however many
        // digits follow.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            overflow = true;
            value = std::numeric_limits<std::uint32_t>::max();
        }
    }
    // Overflow is settled before the sign, so "-99999999999" gives 4294967295 rather than the
    // clamped value negated, which would be 1.
    if (overflow)
        return std::numeric_limits<std::uint32_t>::max();
    // A minus sign wraps modulo 2^32: "-1" gives 4294967295.
    const auto v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::int32_t CIniFile::ParseInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitOf(text[i]);
        if (d >= 10)
            break;
        value = value * 10 + d;
        // The clamp is 2147483648, one past the largest int, so that "-2147483648" still negates
        // to the exact minimum. Without a minus sign, the return below lowers it to 2147483647.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            value = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return value > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(value);
}

// Falls back to decimal for other bases just as ParseUInt does, so a value reads back unchanged
// with the same base. Hex has no prefix: 255 becomes "FF".
QString CIniFile::FormatUInt(std::uint32_t value, int base) {
    switch (base) {
    case 2:
        return QString::number(value, 2);
    case 8:
        return QString::number(value, 8);
    case 16:
        return QString::number(value, 16).toUpper();
    default:
        return QString::number(value);
    }
}

// Only an empty text gives the default. One that is present but has no leading digit, such as
// "xyz", reads as 0.
std::uint32_t CIniFile::GetUInt(const QString& section, const QString& key,
                                std::uint32_t defaultValue, int base) const {
    const QString text = ShortValue(section, key);
    return text.isEmpty() ? defaultValue : ParseUInt(text, base);
}

int CIniFile::GetInt(const QString& section, const QString& key, int defaultValue) const {
    const QString text = ShortValue(section, key);
    return text.isEmpty() ? defaultValue : ParseInt(text);
}

// The default is returned as given, not reduced to 0 or 1. Words other than the two accepted ones
// have no leading number, so "on" reads as 0.
int CIniFile::GetBool(const QString& section, const QString& key, int defaultValue) const {
    const QString text = ShortValue(section, key);
    if (text.isEmpty())
        return defaultValue;
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 ||
        text.compare(u"yes", Qt::CaseInsensitive) == 0)
        return 1;
    return ParseInt(text) != 0 ? 1 : 0;
}

int CIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Batch batch(*this);
    batch.AddString(section, key, value);
    return batch.Commit();
}

void CIniFile::Batch::AddString(const QString& section, const QString& key, const QString& value) {
    m_entries.push_back({section, key, value});
}

void CIniFile::Batch::AddUInt(const QString& section, const QString& key, std::uint32_t value,
                              int base) {
    AddString(section, key, FormatUInt(value, base));
}

int CIniFile::Batch::Commit(QString* why) {
    // The path is looked up here, not when entries are added, so a SetPathName in between
    // redirects the whole batch.
    const QString& path = m_file.m_strPath;
    std::vector<ProfileEntry> entries;
    // Emptied before the write, so the batch can be reused, but a failed Commit also drops its
    // entries; a retry has to add them again.
    entries.swap(m_entries);
    ProfileWriteStatus status;
    if (WriteProfileValues(path, entries, &status))
        return 1;
    if (why)
        *why = status.message;
    // Ordinary write errors stay quiet; a file we will not replace is told once.
    if (status.refused)
        ReportRefusedProfileWrite(path, status);
    return 0;
}

int CIniFile::WriteUInt(const QString& section, const QString& key, std::uint32_t value, int base) {
    return WriteString(section, key, FormatUInt(value, base));
}

int CIniFile::WriteBool(const QString& section, const QString& key, int value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace pavix
