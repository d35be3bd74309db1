// kavri/kavri_decl.h - how the declarations of kavri/ read in C and in C++.
//
// The application calls have C linkage in both languages: C, C++ and
// Fortran programs (the last through ISO_C_BINDING, kavri/kavri.f90) call
// the same functions under the same names. In C++ they are noexcept. The
// records shared by both languages start at zero in C++ (`KAVRI_STATUS s;`);
// in C they are filled by a call or zeroed by the program (`= {0}`).
#pragma once

#ifdef __cplusplus
#define KAVRI_BEGIN_DECLS extern "C" {
#define KAVRI_END_DECLS }
#define KAVRI_NOEXCEPT noexcept
#define KAVRI_NORETURN [[noreturn]]
#define KAVRI_ZERO = 0
#else
#define KAVRI_BEGIN_DECLS
#define KAVRI_END_DECLS
#define KAVRI_NOEXCEPT
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L
#define KAVRI_NORETURN [[noreturn]]
#else
#define KAVRI_NORETURN _Noreturn
#endif
#define KAVRI_ZERO
#endif
