/*
 * Takes the place of the program's dialog handler, records each call in one shared list and
 * answers questions from queues the test fills beforehand. Nothing here waits for a user.
 */
#include "ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs() : m_previous(SetDialogHandler(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
    // Nested instances must end in reverse order, or an outdated handler is put back.
    SetDialogHandler(m_previous);
}

QStringList ScriptedDialogs::texts(const QString& kind) const {
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

int ScriptedDialogs::confirm(const QString& message) {
    shown.append({QStringLiteral("confirm"), message});
    // Each answer is used up: with one mrYes queued, the first call gets it and the second gets
    // mrNo.
    return confirmAnswers.isEmpty() ? mrNo : confirmAnswers.takeFirst();
}

void ScriptedDialogs::showError(const QString& message) {
    shown.append({QStringLiteral("error"), message});
}

void ScriptedDialogs::showInfo(const QString& message) {
    shown.append({QStringLiteral("info"), message});
}

void ScriptedDialogs::openFolder(const QString& folder) {
    shown.append({QStringLiteral("open"), folder});
}

QString ScriptedDialogs::getInputString(const QString& caption, const QString& prompt,
                                        const QString& defaultText, bool) {
    shown.append({QStringLiteral("input"), caption + QLatin1Char('|') + prompt});
    return inputAnswers.isEmpty() ? defaultText : inputAnswers.takeFirst();
}
