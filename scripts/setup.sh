#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need. Idempotent and quick when all is present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev libjack-jackd2-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  xvfb xauth procps jackd2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with a Node.js that is not Debian's; only ask apt for it when there is none.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kit's typeface family comes from npm (open font licence) and is embedded by the build.
fonts="$here/.deps/npm/node_modules/@expo-google-fonts/poppins/400Regular/Poppins_400Regular.ttf"
if [ ! -f "$fonts" ]; then
  mkdir -p "$here/.deps/npm"
  (cd "$here/.deps/npm" && [ -f package.json ] || echo '{"name":"vyr-deps","private":true}' > package.json)
  (cd "$here/.deps/npm" && npm install --no-audit --no-fund --silent @expo-google-fonts/poppins@0.4.1)
fi
