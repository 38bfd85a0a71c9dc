#pragma once

/// What a note-off releases, as a back-end hands it on. A VST2 plug-in gets
/// the key's note-off on its MIDI channel (the channel number AND 15), so it
/// ends that channel's notes of the pitch; the VST3 back-end ends every note id
/// of the pitch, whatever the channel.
enum class NoteOffReach { ownChannel, everyChannel };
