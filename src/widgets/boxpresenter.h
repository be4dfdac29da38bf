#pragma once
// Shows the program's messages as real modal message boxes captioned with the application title.

#include "base/messagepresenter.h"

class BoxPresenter : public MessagePresenter {
public:
    void message(const QString& text) override;
    void error(const QString& text) override;
    [[noreturn]] void fatal(const QString& text, int exitCode) override;
};
