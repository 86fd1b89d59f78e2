// The consumer's own header, named like one of the library's internal headers.
#pragma once

inline constexpr int CONSUMER_DATASTORE = 1;
