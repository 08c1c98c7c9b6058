// The Ghostscript step of a conversion: one interpreter instance per
// document, created by CVemoConverterDlg::StartGhostscript and ended by
// CVemoConverterDlg::FeedGhostscript.
#pragma once

// The interpreter instance of the document being converted; none (nullptr)
// when no instance exists.
extern void* g_gsInstance;
