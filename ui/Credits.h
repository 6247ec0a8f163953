// Who made a plug-in: the rows of its credits card and the attribution line.
// The credited parties and their addresses are configuration compiled into the
// kit (Credits.cpp); an editor asks for its rows by plug-in id.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zdpui {

struct Credit {
    QString role; // what was done: "Code", "Design and code", "Interface design after", ...
    QString name; // the credited person or studio
    QString url;  // empty when the row is not a link
};

struct Credits {
    QString title; // the plug-in's display name
    QList<Credit> rows;
    QString footer; // the licence attribution line; empty when nothing was adapted
};

// An outside design that editors adapt under CC BY 4.0.
struct DesignReference {
    QString name;
    QString url; // empty: no link
};

// Outside designs by what they shaped: the interface of the equaliser, gate,
// utility and compressor editors and the controls of every other editor
// (interfaceDesigner), and the wavetable synthesizer's interface
// (designStudio).
struct DesignReferences {
    std::optional<DesignReference> interfaceDesigner;
    std::optional<DesignReference> designStudio;
};

// The card for one plug-in id (compared exactly, case-sensitive), titled with
// the plug-in's display name, crediting only what `adapted` says was adapted:
// without a reference for the id, one "Design and code" row and no footer;
// with one, its "... after" row beside the project's row and ccByLine(1).
Credits creditsFor(const QString& uid, const QString& title, const DesignReferences& adapted);

// creditsFor with the designs this build adapts: none, so every card credits
// the project alone and carries no attribution line.
Credits creditsForUid(const QString& uid, const QString& title);

// "Design reference(s) adapted under CC BY 4.0 (<licence deed>)", plural when
// count > 1; the deed's address is written without a scheme.
QString ccByLine(int count);

// Whether a credit's address may be opened in the browser: only an https
// address that the credits configuration compiles in. Addresses from anywhere
// else are shown without a link.
bool isCreditLink(const QString& url);

} // namespace zdpui
