#pragma once

#include "net/ProxySettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The message shown when the lab's catalog could not be loaded.
inline const QString NoConnectionMessage =
    QStringLiteral("Нет связи с сервером! Проверьте соединение с сетью Интернет!");
// The message shown when the lab answered but gave no catalog: it did not accept the account.
inline const QString AccountNotAcceptedMessage = QStringLiteral(
    "Сервер лаборатории не принял учетную запись. Проверьте e-mail и пароль в настройках программы.");

// Lines of a catalog reply: blanks and control characters trimmed from both ends, then split at
// every CR LF (a lone CR or LF does not split); an empty text gives no lines.
QList<QByteArray> SplitCatalogReply(const QByteArray& reply);

// Loads the print formats and paper textures the lab offers from Server (with the account's
// e-mail and password) into PrintFormat and PaperTextures, keeping each reply in "pravix.dat" and
// "papers.dat" of the data folder. A failed download counts as an empty list; an empty list is
// reported once through ShowError: NoConnectionMessage when a request failed,
// AccountNotAcceptedMessage when the lab answered both; so is a stored password that cannot be read,
// and then the lab is not asked. Returns whether ordering can be enabled (both lists filled).
// A cache file that cannot be written or read throws PravixError, the lists as far as they got.
bool FillPrintFormats(QStringList& PrintFormat, QStringList& PaperTextures, const QString& Server,
                      const QString& Email, const QString& Password, const TProxySettings& Proxy);

// FillPrintFormats without the message box: returns the message it would show, empty when both
// lists are filled. For callers that show the reason where the customer can act on it.
QString LoadPrintFormats(QStringList& PrintFormat, QStringList& PaperTextures, const QString& Server,
                         const QString& Email, const QString& Password, const TProxySettings& Proxy);

// The lists as the last download left them in "pravix.dat" and "papers.dat" of the data folder,
// without asking the lab; a list whose file is missing is left as it is. A cache file that cannot
// be read throws PravixError.
void ReadCatalogCache(QStringList& PrintFormat, QStringList& PaperTextures);
