/*
 * Parses each number from its setting's typed text through the text helpers at every call, so
 * nothing is cached.
 */
#include "collect/settings_source.h"

#include "text/numbers.h"

namespace tidewell::collect {

int TypedTextSettings::PageLimit() {
    return text::LeadingInteger(Text(Setting::PageLimit));
}

double TypedTextSettings::PageDelaySeconds() {
    return text::LeadingNumber(Text(Setting::PageDelay));
}

// Each end is read on its own; nothing here orders min against max.
LengthRange TypedTextSettings::CommentLength() {
    return {text::LeadingInteger(Text(Setting::MinLength)),
            text::LeadingInteger(Text(Setting::MaxLength))};
}

int TypedTextSettings::CommentsPerFile() {
    return text::LeadingInteger(Text(Setting::PerFile));
}

}  // namespace tidewell::collect
