#!/usr/bin/env bash
# Makes the built-in sounds in resources/: the default alarm sound "defult.mp3" (the
# name is spelled so), the five spoken hourly voices (24 files each, "<voice>-HH.mp3"
# saying the hour in Mandarin) and the seven single-file chimes. Speech comes from
# espeak-ng's Mandarin voice with its variants, bells and tones from sox; lame
# encodes mono MP3 at a low bit rate so that the whole folder stays small.
# Run it again only when a sound should change; its outputs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in espeak-ng lame sox; do
  command -v "$tool" >/dev/null || { echo "make-builtin-sounds: $tool is missing" >&2; exit 1; }
done

RATE=22050
calc() { awk "BEGIN { print $* }"; }
encode() {  # encode <wav> <mp3> [bit rate]
  lame --quiet --noreplaygain -m m -b "${3:-32}" --resample 22.05 "$1" "$2"
}

# 0..23 as Mandarin numerals, 2 o'clock said "两点".
hour_words() {
  local h=$1 digits=(零 一 二 三 四 五 六 七 八 九)
  if ((h == 2)); then echo "两"
  elif ((h < 10)); then echo "${digits[h]}"
  elif ((h == 10)); then echo "十"
  elif ((h < 20)); then echo "十${digits[h - 10]}"
  elif ((h == 20)); then echo "二十"
  else echo "二十${digits[h - 20]}"
  fi
}

# Voice set → espeak-ng variant, pitch (0-99) and speed (words per minute).
declare -A VARIANT=([甜美女声]=f4 [御姐女声]=f2 [标准国语女声]=f1 [青年男声]=m3 [磁性男声]=m1)
declare -A PITCH=([甜美女声]=78 [御姐女声]=42 [标准国语女声]=55 [青年男声]=55 [磁性男声]=25)
declare -A SPEED=([甜美女声]=150 [御姐女声]=135 [标准国语女声]=145 [青年男声]=155 [磁性男声]=130)

for voice in 甜美女声 御姐女声 标准国语女声 青年男声 磁性男声; do
  for h in $(seq 0 23); do
    name=$(printf '%s-%02d' "$voice" "$h")
    espeak-ng -v "cmn+${VARIANT[$voice]}" -p "${PITCH[$voice]}" -s "${SPEED[$voice]}" \
      -w "$tmp/speech.wav" "现在是$(hour_words "$h")点整"
    # A short bell before the words.
    sox -n -r "$RATE" -c 1 -b 16 "$tmp/ding.wav" synth 0.6 sine 1046.5 sine 1568 remix - \
      fade q 0.005 0.6 0.55 gain -9
    sox "$tmp/speech.wav" -r "$RATE" -c 1 -b 16 "$tmp/speech-r.wav"
    sox "$tmp/ding.wav" "$tmp/speech-r.wav" "$tmp/$name.wav" pad 0 0.15
    encode "$tmp/$name.wav" "$out/$name.mp3"
  done
done

# A bell strike: <wav> <seconds> <fundamental Hz> [gain dB].
bell() {
  local f=$2 base=$3
  sox -n -r "$RATE" -c 1 -b 16 "$1" synth "$f" \
    sine "$base" sine "$(calc "$base*2.76")" sine "$(calc "$base*5.40")" remix - \
    fade q 0.003 "$f" "$(calc "$f-0.02")" gain "${4:--6}"
}

# n strikes of one bell, <gap> seconds apart: <wav> <n> <gap> <Hz>.
strikes() {
  local parts=() i
  for i in $(seq 1 "$2"); do
    bell "$tmp/strike-$i.wav" "$3" "$4"
    parts+=("$tmp/strike-$i.wav")
  done
  sox "${parts[@]}" "$1" pad 0 0.6
}

# 风铃: wind chimes, a few high bells in a loose run.
for i in 1 2 3 4 5 6; do
  freqs=(1760 2093 2349 2637 3136 2349)
  bell "$tmp/wc-$i.wav" 1.2 "${freqs[i - 1]}" -14
done
sox -m "$tmp/wc-1.wav" "|sox $tmp/wc-2.wav -p pad 0.25" "|sox $tmp/wc-3.wav -p pad 0.45" \
  "|sox $tmp/wc-4.wav -p pad 0.8" "|sox $tmp/wc-5.wav -p pad 1.0" "|sox $tmp/wc-6.wav -p pad 1.4" \
  "$tmp/风铃.wav" norm -3
encode "$tmp/风铃.wav" "$out/风铃.mp3"

# 报时钟: a clock bell striking once, long decay.
bell "$tmp/报时钟.wav" 2.5 523.25 -4
encode "$tmp/报时钟.wav" "$out/报时钟.mp3"

# 两声 / 三声 / 四声报时: beeps as time signals, the last one higher and longer.
pips() {  # <wav> <count>
  local parts=() i
  for i in $(seq 1 $(($2 - 1))); do
    sox -n -r "$RATE" -c 1 -b 16 "$tmp/pip-$i.wav" synth 0.12 sine 1000 fade q 0.005 0.12 0.01 gain -6 pad 0 0.88
    parts+=("$tmp/pip-$i.wav")
  done
  sox -n -r "$RATE" -c 1 -b 16 "$tmp/pip-last.wav" synth 0.5 sine 2000 fade q 0.005 0.5 0.05 gain -6
  sox "${parts[@]}" "$tmp/pip-last.wav" "$1" pad 0 0.3
}
pips "$tmp/两声报时.wav" 2 && encode "$tmp/两声报时.wav" "$out/两声报时.mp3"
pips "$tmp/三声报时.wav" 3 && encode "$tmp/三声报时.wav" "$out/三声报时.mp3"
pips "$tmp/四声报时.wav" 4 && encode "$tmp/四声报时.wav" "$out/四声报时.mp3"

# 旧时钟报时: an old clock, a tick-tock then three low strikes.
sox -n -r "$RATE" -c 1 -b 16 "$tmp/tick.wav" synth 0.03 square 1800 fade q 0 0.03 0.025 gain -16 pad 0 0.47
sox -n -r "$RATE" -c 1 -b 16 "$tmp/tock.wav" synth 0.03 square 1400 fade q 0 0.03 0.025 gain -16 pad 0 0.47
strikes "$tmp/old-strikes.wav" 3 1.3 392
sox "$tmp/tick.wav" "$tmp/tock.wav" "$tmp/tick.wav" "$tmp/tock.wav" "$tmp/old-strikes.wav" "$tmp/旧时钟报时.wav"
encode "$tmp/旧时钟报时.wav" "$out/旧时钟报时.mp3"

# 火车整点报时: a station chime, four notes up and down.
parts=()
for n in 659.25 523.25 587.33 392; do
  sox -n -r "$RATE" -c 1 -b 16 "$tmp/note-$n.wav" synth 0.7 sine "$n" sine "$(calc "$n*2")" remix - \
    fade q 0.01 0.7 0.5 gain -8
  parts+=("$tmp/note-$n.wav")
done
sox "${parts[@]}" "$tmp/火车整点报时.wav" pad 0 0.4
encode "$tmp/火车整点报时.wav" "$out/火车整点报时.mp3"

# defult.mp3: the default alarm, a two-tone ring three times.
parts=()
for i in 1 2 3; do
  sox -n -r "$RATE" -c 1 -b 16 "$tmp/ring-a-$i.wav" synth 0.18 sine 880 fade q 0.005 0.18 0.02 gain -5
  sox -n -r "$RATE" -c 1 -b 16 "$tmp/ring-b-$i.wav" synth 0.18 sine 1175 fade q 0.005 0.18 0.02 gain -5 pad 0 0.3
  parts+=("$tmp/ring-a-$i.wav" "$tmp/ring-b-$i.wav")
done
sox "${parts[@]}" "$tmp/defult.wav"
encode "$tmp/defult.wav" "$out/defult.mp3" 48

echo "make-builtin-sounds: $(ls "$out" | wc -l) files, $(du -sh "$out" | cut -f1)"
