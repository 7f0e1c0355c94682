// A minimal joint stream client: prints COUNT frames, one line of 42 values each, flushed as
// each frame comes.
//
//   usage: JointStream HOST PORT COUNT [TIMEOUT]
//
// TIMEOUT is how many seconds without a byte it waits before giving up (default 10).
// One file, C# 4 and the .NET Framework 4 library only, so that it builds with csc.exe on any
// Windows with .NET Framework 4 and with mono's mcs ("mcs JointStream.cs", run with "mono
// JointStream.exe"). Exit status: 0 done, 1 the connection failed, went silent, or a frame was
// cut short or malformed (said on standard error), 2 bad arguments.
using System;
using System.IO;
using System.Net.Sockets;
using System.Text;
using System.Text.RegularExpressions;

static class JointStream
{
    const int SlotSize = 8;
    const int FrameSize = 42 * SlotSize; // 14 joints, x y z each
    const string Usage =
        "usage: joint_stream HOST PORT COUNT [TIMEOUT] (PORT 1 to 65535, COUNT 1 to 1000000000, " +
        "TIMEOUT 0.001 to 86400 seconds, default 10)";
    static readonly string[] Joints = {
        "head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
        "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
        "left_foot", "right_foot" };

    // A slot's text is what printf's "%.3f," makes of the value, cut to 7 characters. Whole,
    // it ends with its comma; cut, it is exactly 7 characters of a longer number ("100.000",
    // "1000000"). [0-9] and \z, not \d and $: those also take other digits and a final newline.
    // A NaN may come as "-nan,", as C's printf writes one with its sign bit set.
    static readonly Regex Whole = new Regex(@"\A(-?(0|[1-9][0-9]*)\.[0-9]{3}|-?inf|-?nan),\z");
    static readonly Regex Cut = new Regex(@"\A-?[1-9][0-9]*(\.[0-9]{0,3})?\z");

    // What the server sent breaks the stream's rules; the message says how.
    class StreamException : Exception
    {
        public StreamException(string message) : base(message) { }
    }

    static int Main(string[] args)
    {
        int port = 0, count = 0, milliseconds = 0;
        string timeout = args.Length == 4 ? args[3] : "10";
        if ((args.Length != 3 && args.Length != 4) || !NumberArgument(args[1], 65535, out port) ||
            !NumberArgument(args[2], 1000000000, out count) ||
            !MillisecondsArgument(timeout, out milliseconds))
        {
            Console.Error.WriteLine(Usage);
            return 2;
        }
        TcpClient client;
        try
        {
            client = new TcpClient(args[0], port);
        }
        catch (SocketException e)
        {
            Console.Error.WriteLine("joint_stream: cannot connect to {0}:{1}: {2}",
                                    args[0], port, e.Message);
            return 1;
        }
        using (client)
        {
            // Each read gives up when no byte comes for that long.
            client.ReceiveTimeout = milliseconds;
            NetworkStream stream = client.GetStream();
            byte[] frame = new byte[FrameSize];
            try
            {
                for (int number = 1; number <= count; number++)
                {
                    if (number > 1) Request(stream);
                    ReadFrame(stream, frame, number, timeout);
                    Console.WriteLine(string.Join(" ", FrameTexts(frame, number)));
                    // Flushed, so that whoever reads the output sees each frame as it comes.
                    Console.Out.Flush();
                }
            }
            catch (StreamException e)
            {
                Console.Error.WriteLine("joint_stream: " + e.Message);
                return 1;
            }
        }
        return 0;
    }

    // Asks for one more frame: any byte does.
    static void Request(NetworkStream stream)
    {
        try
        {
            stream.WriteByte((byte)'n');
        }
        catch (IOException)
        {
            // The connection is gone: the read that follows says so.
        }
    }

    // One frame's 336 bytes: TCP hands them over in whatever pieces it likes.
    static void ReadFrame(NetworkStream stream, byte[] frame, int number, string timeout)
    {
        int have = 0;
        while (have < FrameSize)
        {
            int got = 0;
            string reason = "";
            try
            {
                got = stream.Read(frame, have, FrameSize - have);
            }
            catch (IOException e) // a reset, say, or no byte within the timeout
            {
                SocketException cause = e.InnerException as SocketException;
                // Mono reports a read that timed out as one that would block.
                if (cause != null && (cause.SocketErrorCode == SocketError.TimedOut ||
                                      cause.SocketErrorCode == SocketError.WouldBlock))
                {
                    throw new StreamException(string.Format(
                        "no data for {0} s in frame {1} after {2} of its {3} bytes",
                        timeout, number, have, FrameSize));
                }
                reason = ": " + (e.InnerException != null ? e.InnerException.Message : e.Message);
            }
            if (got == 0)
            {
                throw new StreamException(string.Format(
                    "frame {0} cut short after {1} of its {2} bytes{3}",
                    number, have, FrameSize, reason));
            }
            have += got;
        }
    }

    // The 42 texts of a frame, checked before any is shown: never half a frame.
    static string[] FrameTexts(byte[] frame, int number)
    {
        string[] texts = new string[FrameSize / SlotSize];
        for (int slot = 0; slot < texts.Length; slot++)
        {
            texts[slot] = SlotText(frame, slot * SlotSize);
            if (texts[slot] == null)
            {
                string hex = BitConverter.ToString(frame, slot * SlotSize, SlotSize);
                throw new StreamException(string.Format(
                    "frame {0}, slot {1} ({2} {3}) is malformed: {4}", number, slot,
                    Joints[slot / 3], "xyz"[slot % 3], hex.Replace("-", "").ToLowerInvariant()));
            }
        }
        return texts;
    }

    // The value's text in the 8-byte slot at start, or null when the slot breaks the rules.
    static string SlotText(byte[] frame, int start)
    {
        int length = Array.IndexOf(frame, (byte)0, start, SlotSize) - start;
        if (length < 0) return null; // no zero byte ends the text
        for (int i = start + length; i < start + SlotSize; i++)
        {
            if (frame[i] != 0) return null; // a slot is its text, then only zero bytes
        }
        // ASCII turns every other byte into '?', which neither pattern takes.
        string text = Encoding.ASCII.GetString(frame, start, length);
        if (Whole.IsMatch(text)) return text.Substring(0, length - 1);
        if (length == SlotSize - 1 && Cut.IsMatch(text)) return text;
        return null;
    }

    // Seconds from 0.001 to 86400, digits with at most three decimals, as milliseconds.
    static bool MillisecondsArgument(string text, out int milliseconds)
    {
        milliseconds = 0;
        if (!Regex.IsMatch(text, @"\A[0-9]{1,5}(\.[0-9]{1,3})?\z")) return false;
        string[] parts = text.Split('.');
        milliseconds = int.Parse(parts[0]) * 1000;
        if (parts.Length == 2) milliseconds += int.Parse(parts[1].PadRight(3, '0'));
        return milliseconds >= 1 && milliseconds <= 86400000;
    }

    // A whole number from 1 to highest, digits only.
    static bool NumberArgument(string text, int highest, out int value)
    {
        value = 0;
        return Regex.IsMatch(text, @"\A[0-9]{1,10}\z") && int.TryParse(text, out value) &&
               value >= 1 && value <= highest;
    }
}
