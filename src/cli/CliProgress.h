#pragma once

#include "order/PrepareEvents.h"

#include <QMap>
#include <QObject>

// The receiver of a batch in pravix-cli: prints one line per photo in the batch's order (prepared
// photos on stdout, failures with their reason on stderr) and, when stderr is a terminal, keeps
// a progress bar on its last line.
class CliProgress : public QObject {
public:
    // total is the number of photos in the batch.
    explicit CliProgress(int total);

    // Prints whatever is still held back and clears the bar; call when the batch has returned.
    void finish();
    // Prints the line of one photo: source TAB entry on stdout, or its failure on stderr.
    static void print(const TPrepareResult& result);

protected:
    bool event(QEvent* e) override;

private:
    void drawBar();
    void clearBar();

    const int m_total;
    const bool m_terminal;
    int m_done = 0;
    int m_nextIndex = 0;
    QMap<int, TPrepareResult> m_pending;
};
