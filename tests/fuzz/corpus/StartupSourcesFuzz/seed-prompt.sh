# Sourced by ~/.bashrc: itself sources the theme beside it.
PROMPT_HOME=~/work/dotfiles
source "${PROMPT_HOME}/theme.sh"
