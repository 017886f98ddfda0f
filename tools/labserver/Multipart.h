#pragma once

#include <QByteArray>
#include <QList>

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray name;
    QByteArray filename;
    bool isFile = false;
    QByteArray data;
};

// Splits a multipart body at every delimiter line. The client closes every part with a close
// delimiter and goes on with the next one, so a close delimiter does not end the body here.
QList<FormPart> ParseMultipart(const QByteArray& body, const QByteArray& contentType);

// Decodes an application/x-www-form-urlencoded query into name/value byte pairs.
QList<FormPart> ParseQuery(const QByteArray& query);
