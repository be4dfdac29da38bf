/*
 * Closes an error message with a full stop; an empty one becomes ".".
 */
#include "base/messagepresenter.h"

QString standardErrorText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}
