// Symbol visibility for the platform's shared libraries.
//
// Every platform library exports its C-style operations with default
// visibility. Deliverables are compiled with hidden visibility, so the
// declarations they see must say "default" explicitly for the references to
// resolve against the platform's libraries.
#pragma once

#if defined(_WIN32)
#define SFB_DLL_EXPORT __declspec(dllexport)
#define SFB_DLL_IMPORT __declspec(dllimport)
#else
#define SFB_DLL_EXPORT __attribute__((visibility("default")))
#define SFB_DLL_IMPORT __attribute__((visibility("default")))
#endif
