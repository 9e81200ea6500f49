#pragma once

// The FXB bank chunk record, from the public FXB file layout: what the VST3 wrapper
// needs to read and write VST2-compatible state. All fields are stored big-endian.
// Included by the wrapper inside its own namespace, so it pulls in nothing itself.

typedef int VstInt32;

struct fxBank
{
    VstInt32 chunkMagic;  // 'CcnK'
    VstInt32 byteSize;    // size of this bank, excluding chunkMagic and byteSize
    VstInt32 fxMagic;     // 'FBCh' for an opaque chunk
    VstInt32 version;     // format version (1 or 2)
    VstInt32 fxID;        // plug-in unique ID
    VstInt32 fxVersion;   // plug-in version
    VstInt32 numPrograms; // number of programs
    char future[128];     // reserved, zero

    union
    {
        struct
        {
            VstInt32 size; // byte size of the chunk, at offset 156
            char chunk[1]; // chunk data, from offset 160
        } data;
    } content;
};
