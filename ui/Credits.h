// Who made a plug-in: the rows of its credits card and the attribution line.
// The credited parties and their addresses are configuration compiled into the
// kit (Credits.cpp); an editor asks for its rows by plug-in id.
#pragma once

#include <QList>
#include <QString>

namespace zdpui {

struct Credit {
    QString role; // what was done: "Code", "Design and code", "Interface design after", ...
    QString name; // the credited person or studio
    QString url;  // empty when the row is not a link
};

struct Credits {
    QString title; // the plug-in's display name
    QList<Credit> rows;
    QString footer; // the licence attribution line
};

// The rows for one plug-in id (compared exactly, case-sensitive), titled with
// the plug-in's display name; the footer is ccByLine(1).
Credits creditsForUid(const QString& uid, const QString& title);

// "Design reference(s) adapted under CC BY 4.0 (<licence deed>)", plural when
// count > 1; the deed's address is written without a scheme.
QString ccByLine(int count);

// Whether a credit's address may be opened in the browser: only an https
// address that the credits configuration compiles in. Addresses from anywhere
// else are shown without a link.
bool isCreditLink(const QString& url);

} // namespace zdpui
