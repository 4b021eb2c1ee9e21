// Defines TEXTORIL_SANITIZED in builds under a sanitizer, where every
// allocation and the end of the program must stay visible to its run time.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEXTORIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TEXTORIL_SANITIZED 1
#endif
#endif
