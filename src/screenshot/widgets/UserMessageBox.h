#pragma once

#include <QString>

// A message to the user: a modal, always-on-top box titled "Brindle Zovodev" with the
// product icon, the text and one OK button. Returns when the user has closed it.
class UserMessageBox {
public:
    static constexpr const char* kTitle = "Brindle Zovodev";

    static void show(const QString& text);
};
