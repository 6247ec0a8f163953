/*
 * Builds the credits card's rows for a plug-in id and decides which addresses may become links.
 * Both start from the one function that returns the adapted designs, so a reference entered there
 * reaches the cards and the link check together. While it returns none, a card has the project's
 * single row, and the licence deed is the one address the check accepts.
 */
#include "Credits.h"

#include <QUrl>

namespace zdpui {
namespace {

// The project's own credit: its editors are designed and written here.
constexpr char kDeveloper[] = "Ondrel";

constexpr char kLicenceDeed[] = "creativecommons.org/licenses/by/4.0/";
constexpr char kLicenceDeedUrl[] = "https://creativecommons.org/licenses/by/4.0/";

Credit developer(const char* role)
{
    return Credit{QString::fromLatin1(role), QString::fromLatin1(kDeveloper), QString()};
}

Credit after(const char* role, const DesignReference& reference)
{
    return Credit{QString::fromLatin1(role), reference.name, reference.url};
}

// The outside designs this build adapts: none. A reference given here is
// credited on every card it shaped, and its address becomes a link.
DesignReferences adaptedDesigns()
{
    return {};
}

} // namespace

QString ccByLine(int count)
{
    const QString lead = count > 1 ? QStringLiteral("Design references adapted under CC BY 4.0")
                                   : QStringLiteral("Design reference adapted under CC BY 4.0");
    return lead + QStringLiteral(" (") + QString::fromLatin1(kLicenceDeed) + QLatin1Char(')');
}

Credits creditsFor(const QString& uid, const QString& title, const DesignReferences& adapted)
{
    Credits c;
    c.title = title;
    const bool interfaceAfter = uid == QLatin1String("ondrel.eq") || uid == QLatin1String("ondrel.gate") ||
                                uid == QLatin1String("ondrel.utility") || uid == QLatin1String("ondrel.compressor");
    // Binds to a member of the caller's struct without copying it. The ids here and below match
    // exactly, so a different case falls into the general group.
    const std::optional<DesignReference>& reference =
        uid == QLatin1String("ondrel.ondsynth") ? adapted.designStudio : adapted.interfaceDesigner;
    if (!reference) {
        c.rows = {developer("Design and code")};
        return c;
    }
    // With an interfaceDesigner reference, the gate gets "Interface design after" and then "Code";
    // an id not named here gets "Design and code" and then "Control design after".
    if (interfaceAfter || uid == QLatin1String("ondrel.ondsynth"))
        c.rows = {after("Interface design after", *reference), developer("Code")};
    else
        c.rows = {developer("Design and code"), after("Control design after", *reference)};
    c.footer = ccByLine(1);
    return c;
}

Credits creditsForUid(const QString& uid, const QString& title)
{
    return creditsFor(uid, title, adaptedDesigns());
}

bool isCreditLink(const QString& url)
{
    if (url.isEmpty())
        return false;
    const DesignReferences adapted = adaptedDesigns();
    const bool known = url == QLatin1String(kLicenceDeedUrl) ||
                       (adapted.interfaceDesigner && url == adapted.interfaceDesigner->url) ||
                       (adapted.designStudio && url == adapted.designStudio->url);
    const QUrl parsed(url, QUrl::StrictMode);
    // Being configured is not enough: strict parsing refuses a malformed address instead of
    // repairing it, and one with another scheme or with user info stays plain text.
    return known && parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty() &&
           parsed.userInfo().isEmpty();
}

} // namespace zdpui
