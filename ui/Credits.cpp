#include "Credits.h"

#include <QUrl>

#include <array>

namespace zdpui {
namespace {

// Credited parties. Each is the project itself until real credits are
// supplied; a party gets a link by giving it an https address here.
struct Party {
    const char* name;
    const char* url; // empty: no link
};

constexpr Party kDeveloper{"Ondrel", ""};
constexpr Party kInterfaceDesigner{"Ondrel", ""};
constexpr Party kDesignStudio{"Ondrel", ""};

constexpr char kLicenceDeed[] = "creativecommons.org/licenses/by/4.0/";
constexpr char kLicenceDeedUrl[] = "https://creativecommons.org/licenses/by/4.0/";

// Every address compiled into this configuration; nothing else is ever opened.
constexpr std::array<const char*, 4> kKnownAddresses{kDeveloper.url, kInterfaceDesigner.url, kDesignStudio.url,
                                                     kLicenceDeedUrl};

Credit credit(const char* role, const Party& party)
{
    return Credit{QString::fromLatin1(role), QString::fromUtf8(party.name), QString::fromLatin1(party.url)};
}

} // namespace

QString ccByLine(int count)
{
    const QString lead = count > 1 ? QStringLiteral("Design references adapted under CC BY 4.0")
                                   : QStringLiteral("Design reference adapted under CC BY 4.0");
    return lead + QStringLiteral(" (") + QString::fromLatin1(kLicenceDeed) + QLatin1Char(')');
}

Credits creditsForUid(const QString& uid, const QString& title)
{
    Credits c;
    c.title = title;
    c.footer = ccByLine(1);
    if (uid == QLatin1String("ondrel.eq") || uid == QLatin1String("ondrel.gate") ||
        uid == QLatin1String("ondrel.utility") || uid == QLatin1String("ondrel.compressor")) {
        c.rows = {credit("Interface design after", kInterfaceDesigner), credit("Code", {kDeveloper.name, ""})};
    } else if (uid == QLatin1String("ondrel.ondsynth")) {
        c.rows = {credit("Interface design after", kDesignStudio), credit("Code", {kDeveloper.name, ""})};
    } else {
        c.rows = {credit("Design and code", {kDeveloper.name, ""}), credit("Control design after", kInterfaceDesigner)};
    }
    return c;
}

bool isCreditLink(const QString& url)
{
    if (url.isEmpty())
        return false;
    bool known = false;
    for (const char* address : kKnownAddresses)
        known = known || url == QLatin1String(address);
    const QUrl parsed(url, QUrl::StrictMode);
    return known && parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty() &&
           parsed.userInfo().isEmpty();
}

} // namespace zdpui
