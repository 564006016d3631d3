// The walk over every point node of the drawing that both queries share:
// each KVNODE insert with its number attribute, the entity right after it.
#pragma once

#include <string>

#include "host/list.h"

namespace queries {

// Selects every point node of the drawing (mode "X"). True with set filled
// when the host reports a selection; false for none, and the set is then
// never read.
bool select_all_point_nodes(sds_name set);

// The number attribute's text of the point node named insert: group 1 of
// the entity right after it. nullopt when there is no such entity or it has
// no text (an insert without attributes, the last entity of the drawing).
std::optional<std::string> number_text_of(const sds_name insert);

}  // namespace queries
