#pragma once
// The one place that catches the program's errors: around the startup handler, every event
// handler and every timer tick. A caught error is shown in the standard error box.

#include <functional>

class MessagePresenter;

// The presenter every box of the program goes through; replaceable for tests.
MessagePresenter& messagePresenter();
void setMessagePresenter(MessagePresenter* presenter); // nullptr: real boxes again

// Runs work; an error it raises is shown in the standard error box. Returns whether work ran
// to its end.
bool guarded(const std::function<void()>& work);
