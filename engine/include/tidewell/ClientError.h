#pragma once

namespace tidewell {

/// What made a client's last call fail, the same words for both clients
/// (`FxBridgeClient::Error` and `SynthCellClient::Error`); errorText() says
/// more.
enum class ClientError {
    none,
    badArgument, ///< a setting or call that cannot work
    channelFailed, ///< the exchange block could not be created or opened
    jobNotWritten, ///< the effect client's job file could not be written
    launchFailed, ///< the child could not be started
    childExited, ///< the child ended (exitCode() has its code) or stopped running
    startTimeout, ///< the child did not become ready or render its first block in time
    timeout, ///< the child did not take or return audio, events, a command or a preset in time
    protocolViolation, ///< a counter in the block holds an impossible value
    killed, ///< the child did not stop in time and was killed
    cancelled, ///< the cancel flag was raised during a wait
};

} // namespace tidewell
