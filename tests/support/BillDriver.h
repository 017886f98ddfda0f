#pragma once

// Arms the next modal windows of a send: the bill is confirmed with its send button, then the
// order dialog with its confirm button. Call before the click that opens the bill.
void ConfirmBillAndOrder();
