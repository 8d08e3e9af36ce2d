[playlist]
File1=filename with spaces.mp3
